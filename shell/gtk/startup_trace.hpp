#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace kovel::shell::gtk {

// With KOVEL_DEBUG_STARTUP set, says on standard error when a window and the pages of its web view reach
// each step of start-up: "<step> <origin> at <milliseconds since the epoch>", the clock a local server and
// the page's own timing use, so that start-up paths can be taken apart and compared. Otherwise does nothing.
void trace_startup(WebKitWebView* web_view, GtkWidget* window);

} // namespace kovel::shell::gtk
