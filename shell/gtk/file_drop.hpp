#pragma once

#include "shell/window.hpp"

#include <functional>
#include <gtk/gtk.h>

namespace kovel::shell::gtk {

// Takes drags of files from other programs away from the page and reports them instead, as the
// window's drag-enter, drag-over, drag-drop and drag-leave. Other drags (text, links, elements of the
// page itself) still reach the page.
void intercept_file_drops(GtkWidget* webview, std::function<void(window_event::FileDrag)> report);

} // namespace kovel::shell::gtk
