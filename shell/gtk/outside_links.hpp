#pragma once

#include <webkit2/webkit2.h>

namespace kovel::shell::gtk {

// New windows asked for by the page (`window.open`, `target="_blank"`) open in the user's default
// browser, and mail links in the mail program; the window stays on its page. The program opens no
// window of its own for them.
void open_new_windows_outside(WebKitWebView* web_view);

} // namespace kovel::shell::gtk
