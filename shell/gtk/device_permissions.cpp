/*
 * Answers a web view's permission requests, either by refusing at once or by asking the user in a
 * dialog. The list of service origins hangs on the web view itself, where the signal handler finds
 * it again for each request. The handler turns the request into words, checks the page's address
 * against the list, and passes on what is left to the dialog. The dialog answers after the handler
 * has returned, so it holds its own reference to the request until then.
 */
#include "shell/gtk/device_permissions.hpp"

#include "common/url.hpp"
#include "platform/linux/glib_ptr.hpp"
#include "shell/browsing/navigation.hpp"

#include <gtk/gtk.h>
#include <string>

namespace kovel::shell::gtk {
namespace {

// The setter and the signal handler must use the same key, because the handler dereferences what
// it finds there without a null check.
constexpr const char* kOriginsKey = "kovel-service-origins";

// What the page asks for, in the words of "… wants to …"; empty for what no page here may have (storage
// access for embedded sites, plug-in installs).
std::string wish_of(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // Screen sharing arrives as a user media request too, so it is told apart before the
        // camera and microphone tests.
        if (webkit_user_media_permission_is_for_display_device(media))
            return "see your screen";
        bool audio = webkit_user_media_permission_is_for_audio_device(media);
        bool video = webkit_user_media_permission_is_for_video_device(media);
        return audio && video ? "use your camera and microphone"
               : video        ? "use your camera"
                              : "use your microphone";
    }
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request))
        return "know your location";
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request))
        return "see which cameras and microphones you have";
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request))
        return "read your clipboard";
    if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request))
        return "play protected media";
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request))
        return "hide and capture your pointer";
    // An empty wish makes the caller deny the request, so a kind of request not named above is
    // refused without a dialog.
    return {};
}

void ask(WebKitWebView* web_view, WebKitPermissionRequest* request, const std::string& wish,
         const std::string& who) {
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(web_view));
    // The names go in as arguments and not as the format, so a percent sign in them stays plain
    // text. For the host "example.org" and a camera request this reads "example.org wants to use
    // your camera".
    GtkWidget* dialog = gtk_message_dialog_new(gtk_widget_is_toplevel(window) ? GTK_WINDOW(window) : nullptr,
                                               GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                               "%s wants to %s", who.c_str(), wish.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Deny", GTK_RESPONSE_REJECT, "_Allow", GTK_RESPONSE_ACCEPT,
                           nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
    // The answer comes later; the event loop goes on meanwhile.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* answered, gint answer, gpointer held) {
            // Closing the dialog or pressing Escape also arrives here, with another response code,
            // and counts as a denial.
            if (answer == GTK_RESPONSE_ACCEPT)
                webkit_permission_request_allow(WEBKIT_PERMISSION_REQUEST(held));
            else
                webkit_permission_request_deny(WEBKIT_PERMISSION_REQUEST(held));
            // Destroying the dialog also drops this handler, and with it the reference that kept
            // the request alive.
            gtk_widget_destroy(GTK_WIDGET(answered));
        }),
        g_object_ref(request), [](gpointer held, GClosure*) { g_object_unref(held); }, GConnectFlags(0));
    gtk_widget_show(dialog);
}

gboolean on_permission_request(WebKitWebView* web_view, WebKitPermissionRequest* request, gpointer) {
    // FALSE leaves the request unanswered here and lets the signal go on to other handlers and
    // WebKit's default.
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
        return FALSE;
    const auto& origins = *static_cast<std::vector<bridge::DocumentOrigin>*>(
        g_object_get_data(G_OBJECT(web_view), kOriginsKey));
    const char* uri = webkit_web_view_get_uri(web_view);
    std::string wish = wish_of(request);
    if (wish.empty() ||
        browsing::permission_answer(uri ? uri : "", origins) == browsing::PermissionAnswer::Refuse) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    ask(web_view, request, wish, Url::parse(uri)->host());
    return TRUE;
}

} // namespace

void ask_user_for_permissions(WebKitWebView* web_view, std::vector<bridge::DocumentOrigin> service_origins) {
    // The web view owns the list and frees it, so the handler can use it by reference for as long
    // as requests can come.
    g_object_set_data_full(
        G_OBJECT(web_view), kOriginsKey, new std::vector<bridge::DocumentOrigin>(std::move(service_origins)),
        [](gpointer data) { delete static_cast<std::vector<bridge::DocumentOrigin>*>(data); });
    g_signal_connect(web_view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

} // namespace kovel::shell::gtk
