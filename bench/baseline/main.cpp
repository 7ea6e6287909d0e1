// The floor for start-up and memory: one maximised GTK window with a bare WebKitWebView that shows the
// same splash page (served from the same embedded assets, connecting ahead to the remote origin as the
// program's window does) and so reaches the same remote page. No services, no injected scripts, no
// bridge; the web context and renderer are the program's own (same folders, sandbox, cookie store and
// spell checking), so that only what the program adds is measured. Built with KOVEL_DIRECT, it is the
// direct reference instead: the same window opening that address at once, with no splash page.

#include "bridge/names.hpp"
#include "config/assets.hpp"
#include "shell/gtk/renderer.hpp"
#include "shell/gtk/startup_trace.hpp"
#include "shell/gtk/web_context.hpp"

#include <csignal>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace kovel::config {
std::span<const EmbeddedFile> splash_assets();
}

namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
    kovel::shell::gtk::trace_startup_step("scheme-request", webkit_uri_scheme_request_get_uri(request));
    const auto& assets = *static_cast<const kovel::config::AssetTable*>(data);
    auto response = kovel::config::serve_asset(assets, webkit_uri_scheme_request_get_uri(request), "*");
    auto* body = new std::vector<std::uint8_t>(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer b) { delete static_cast<std::vector<std::uint8_t>*>(b); },
        body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    if (const std::string* type = response.header("Content-Type"))
        webkit_uri_scheme_response_set_content_type(answer, type->c_str());
    webkit_uri_scheme_request_finish_with_response(request, answer);
    kovel::shell::gtk::trace_startup_step("scheme-answered", webkit_uri_scheme_request_get_uri(request));
    g_object_unref(answer);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

} // namespace

int main(int argc, char** argv) {
    kovel::shell::gtk::choose_renderer();
    kovel::shell::gtk::SandboxProbe sandbox;
    gtk_init(&argc, &argv);
    static const kovel::config::AssetTable assets(kovel::config::splash_assets());
    const std::string scheme(kovel::bridge::names::kAssetScheme);

    WebKitWebContext* context = kovel::shell::gtk::make_web_context("kovel-baseline", sandbox).release();
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          scheme.c_str());
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve,
                                           const_cast<kovel::config::AssetTable*>(&assets), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Kovel Connect");
    gtk_window_set_role(GTK_WINDOW(window), "main");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_window_maximize(GTK_WINDOW(window));
    gtk_widget_show_all(window);
    // The remote page itself in the direct reference; otherwise the load that the splash page supersedes,
    // which connects ahead as the program's window does.
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), KOVEL_REMOTE_ORIGIN "/");
#ifndef KOVEL_DIRECT
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (scheme + "://localhost/index.html").c_str());
#endif
    // Where the program traces its window too: once the web view has its first page to load.
    kovel::shell::gtk::trace_startup(WEBKIT_WEB_VIEW(view), window);
    for (int signal_number : {SIGINT, SIGTERM})
        g_unix_signal_add(
            signal_number,
            +[](gpointer) -> gboolean {
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            nullptr);
    gtk_main();
    g_object_unref(context);
    return 0;
}
