#pragma once

#include "bridge/document_origins.hpp"
#include "shell/backend.hpp"

#include <gtk/gtk.h>
#include <vector>
#include <webkit2/webkit2.h>

namespace kovel::shell::gtk {

// The keys of a browser for the window's page, each taken only after the page had it, so that a page that
// uses one keeps it: Ctrl+F opens a find bar above the page (next, previous, the number of matches, Escape
// to close), Ctrl+P prints through the print dialog, as the page's `window.print()` does. Lives as long as
// `web_view`.
//
// Alt+Left and Alt+Right go back and forward in the window's history, from one of the service's pages to
// another (`service_origins`), when the page did not take the key. WebKit counts these keys as used
// whatever the page did (they scroll), so they never come back to the window after the page: a script in
// an isolated world of the service's pages, out of page script's reach, hears each key the user pressed
// and, once the page's listeners have had it, asks for the step unless one of them prevented its default.
// The window's user content manager, which is its own, carries that script: `add_history_keys` adds it
// before the web view exists.
//
// With KOVEL_DEBUG_FIND set, the find bar says on standard error when it opens and closes and what it
// shows of the matches.
void add_history_keys(WebKitUserContentManager* content, const PageScripts& page_scripts);
void add_browser_keys(WebKitWebView* web_view, GtkWidget* window,
                      std::vector<bridge::DocumentOrigin> service_origins);

} // namespace kovel::shell::gtk
