#pragma once

#include "bridge/document_origins.hpp"

#include <vector>
#include <webkit2/webkit2.h>

namespace kovel::shell::gtk {

// What becomes of a page's requests for new windows. A popup (`window.open` with features, as sign-in
// windows are opened) opens in a small window of the program that shares the session, keeps its opener,
// takes its title from its page and closes with `window.close()` or with the window it belongs to; it has
// no bridge. Links and windows without features go to the default browser, mail links to the mail
// program. The service's own pages may open windows without the user's gesture; others need one. The
// popups follow the same rules for what they open.
void place_new_windows(WebKitWebView* web_view, std::vector<bridge::DocumentOrigin> service_origins);

} // namespace kovel::shell::gtk
