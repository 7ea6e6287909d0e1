#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace kovel::shell::gtk {

// Hands `uri` to the desktop's default handler for it (the browser, the mail program); a failure is told on
// standard error with the address's origin only.
void open_outside(GtkWidget* widget, const char* uri);

// Mail links that the user follows in the page open in the mail program; the window stays on its page.
void open_mail_links_outside(WebKitWebView* web_view);

} // namespace kovel::shell::gtk
