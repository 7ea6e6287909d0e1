#pragma once

#include <functional>
#include <string>
#include <webkit2/webkit2.h>

namespace kovel::shell::gtk {

// Tells the user something in a system notification (title, body).
using UserNotifier = std::function<void(const std::string& title, const std::string& body)>;

// Downloads from any web view of `context` go to the user's download folder under the name the server
// suggests, never over an existing file, and the user is told when each ends or fails.
void save_downloads(WebKitWebContext* context, UserNotifier notify);

// A page the window cannot show (a type WebKit has no viewer for) is downloaded instead of dropped.
void download_unshowable_pages(WebKitWebView* web_view);

} // namespace kovel::shell::gtk
