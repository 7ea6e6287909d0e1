#include "shell/gtk/startup_trace.hpp"

#include "shell/gtk/glib_ptr.hpp"

#include <cstdio>
#include <string>

namespace kovel::shell::gtk {
namespace {

void say(const char* step, const std::string& origin) {
    std::fprintf(stderr, "Kovel Connect: startup: %s %s at %.1f\n", step, origin.c_str(),
                 static_cast<double>(g_get_real_time()) / 1000.0);
}

// Only the origin: a page's address may carry a secret in its query.
std::string origin_of(WebKitWebView* web_view) {
    const char* address = webkit_web_view_get_uri(web_view);
    GUri* uri = address ? g_uri_parse(address, G_URI_FLAGS_NONE, nullptr) : nullptr;
    if (!uri)
        return "-";
    GlibPtr<GUri, g_uri_unref> owned(uri);
    std::string origin =
        std::string(g_uri_get_scheme(uri)) + "://" + (g_uri_get_host(uri) ? g_uri_get_host(uri) : "");
    if (g_uri_get_port(uri) > 0)
        origin += ":" + std::to_string(g_uri_get_port(uri));
    return origin;
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent load_event, gpointer) {
    static constexpr const char* kSteps[] = {"load-started", "load-redirected", "load-committed",
                                             "load-finished"};
    say(kSteps[load_event], origin_of(web_view));
}

} // namespace

void trace_startup(WebKitWebView* web_view, GtkWidget* window) {
    if (!g_getenv("KOVEL_DEBUG_STARTUP"))
        return;
    say("web-view-made", "-");
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         say("window-mapped", "-");
                         return FALSE;
                     }),
                     nullptr);
}

} // namespace kovel::shell::gtk
