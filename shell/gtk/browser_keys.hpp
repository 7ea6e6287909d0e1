#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace kovel::shell::gtk {

// The keys of a browser for the window's page, each taken only after the page had it, so that a page that
// uses one keeps it: Ctrl+F opens a find bar above the page (next, previous, the number of matches, Escape
// to close), Ctrl+P prints through the print dialog, as the page's `window.print()` does. Lives as long as
// `web_view`.
//
// With KOVEL_DEBUG_FIND set, the find bar says on standard error when it opens and closes and what it
// shows of the matches.
void add_browser_keys(WebKitWebView* web_view, GtkWidget* window);

} // namespace kovel::shell::gtk
