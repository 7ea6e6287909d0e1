/*
 * Sends addresses to the desktop's default program instead of loading them in a web view. A policy
 * handler picks out mail links that the user clicked and passes them to the launcher, which works
 * asynchronously and reports a failure on stderr.
 */
#include "shell/gtk/outside_links.hpp"

#include "platform/linux/glib_ptr.hpp"
#include "shell/browsing/navigation.hpp"

#include <cstdio>
#include <gtk/gtk.h>
#include <string>

namespace kovel::shell::gtk {

void open_outside(GtkWidget* widget, const char* uri) {
    // GIO hands the address to the desktop's default handler, or to the OpenURI portal in a sandbox.
    auto launch_context = adopt(gdk_display_get_app_launch_context(gtk_widget_get_display(widget)));
    // The call returns before the launch is done, so the callback gets its own copy of the
    // address; the caller's string may be gone by then.
    g_app_info_launch_default_for_uri_async(
        uri, G_APP_LAUNCH_CONTEXT(launch_context.get()), nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            // Takes over the copied string, so it is freed on success as well as on failure.
            GCharPtr address(static_cast<gchar*>(data));
            GError* raw_error = nullptr;
            if (!g_app_info_launch_default_for_uri_finish(result, &raw_error)) {
                GErrorPtr error(raw_error);
                std::fprintf(stderr, "Kovel Connect: cannot open %s outside the program: %s\n",
                             browsing::origin_for_messages(address.get(), "a link").c_str(), error->message);
            }
        },
        g_strdup(uri));
}

namespace {

gboolean on_decide_policy(WebKitWebView* web_view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    // A response decision is of another class, for which the cast below would be invalid.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The window can show no mail link; the mail program can.
    if (browsing::is_mail_address(uri ? uri : "") && webkit_navigation_action_is_user_gesture(action)) {
        open_outside(GTK_WIDGET(web_view), uri);
        // Cancels the load in the view; returning TRUE then stops the signal, so WebKit's default
        // handling does not run.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

} // namespace

// Handlers run in the order they were connected and the first TRUE ends the signal. In a requested
// window, that window's own handler comes first, so this one sees only what it lets through.
void open_mail_links_outside(WebKitWebView* web_view) {
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

} // namespace kovel::shell::gtk
