#include "shell/gtk/page_recovery.hpp"

#include "common/url.hpp"
#include "shell/browsing/failure_page.hpp"
#include "shell/browsing/navigation.hpp"

#include <cstdio>
#include <gdk/gdkkeysyms.h>

namespace kovel::shell::gtk {
namespace {

using browsing::LoadFailure;

constexpr const char* kRecoveryKey = "kovel-page-recovery";

bool is_web_address(const char* uri) {
    auto url = Url::parse(uri ? uri : "");
    return url && (url->scheme() == "http" || url->scheme() == "https");
}

class PageRecovery {
public:
    PageRecovery(WebKitWebView* web_view, FailurePageLook look)
        : web_view_(web_view), look_(std::move(look)) {}

    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent load_event, const gchar* failing_uri,
                                   GError* error, gpointer data) {
        auto* self = static_cast<PageRecovery*>(data);
        // Cancelled loads (a new navigation, a stop, a download taking over) need nothing.
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
            g_error_matches(error, WEBKIT_POLICY_ERROR,
                            WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
            return FALSE;
        // A link the window cannot show, or a page that failed after it was shown: the page on screen stays,
        // rather than WebKit's bare error text.
        if (error->domain == WEBKIT_POLICY_ERROR || load_event != WEBKIT_LOAD_STARTED ||
            !is_web_address(failing_uri))
            return TRUE;
        self->show_failure(LoadFailure::Unreachable, failing_uri, error->message);
        return TRUE;
    }

    static gboolean on_tls_failed(WebKitWebView*, const gchar* failing_uri, GTlsCertificate*,
                                  GTlsCertificateFlags, gpointer data) {
        // No exception is ever made for the certificate: the failure page offers only a new try.
        static_cast<PageRecovery*>(data)->show_failure(LoadFailure::Insecure, failing_uri,
                                                       "The server's certificate was not accepted.");
        return TRUE;
    }

    static void on_process_ended(WebKitWebView* web_view, WebKitWebProcessTerminationReason reason,
                                 gpointer data) {
        auto* self = static_cast<PageRecovery*>(data);
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
            return;
        const char* why =
            reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "crashed";
        const char* uri = webkit_web_view_get_uri(web_view);
        if (self->reloads_.spend(browsing::ReloadBudget::Clock::now())) {
            std::fprintf(stderr, "Kovel Connect: the page's process %s; loading %s again\n", why,
                         browsing::origin_for_messages(uri ? uri : "", "the page").c_str());
            webkit_web_view_reload(web_view);
            return;
        }
        std::fprintf(stderr, "Kovel Connect: the page's process %s again; not loading it again by itself\n",
                     why);
        self->show_failure(LoadFailure::Crashed, uri ? uri : "", "");
    }

    // Runs after the web view had the key: a page that handles F5 or Ctrl+R itself keeps it.
    static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer web_view) {
        const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
        const guint key = gdk_keyval_to_lower(event->keyval);
        const bool f5 = key == GDK_KEY_F5 && (modifiers & ~(GDK_SHIFT_MASK | GDK_CONTROL_MASK)) == 0;
        const bool ctrl_r = key == GDK_KEY_r && (modifiers & ~GDK_SHIFT_MASK) == GDK_CONTROL_MASK;
        if (!f5 && !ctrl_r)
            return FALSE;
        // Shift (or Ctrl with F5) reloads past the cache, as browsers do.
        const bool past_cache = (modifiers & GDK_SHIFT_MASK) || (f5 && (modifiers & GDK_CONTROL_MASK));
        // On the failure page this loads the address that failed: WebKit reloads what could not be reached.
        if (past_cache)
            webkit_web_view_reload_bypass_cache(WEBKIT_WEB_VIEW(web_view));
        else
            webkit_web_view_reload(WEBKIT_WEB_VIEW(web_view));
        return TRUE;
    }

private:
    void show_failure(LoadFailure failure, const std::string& address, const std::string& detail) {
        if (!is_web_address(address.c_str()))
            return;
        std::fprintf(stderr, "Kovel Connect: cannot show %s: %s\n",
                     browsing::origin_for_messages(address, "the page").c_str(),
                     detail.empty() ? "the page's process keeps ending" : detail.c_str());
        std::string html =
            browsing::failure_page_html({failure, address, detail, look_.product, look_.symbol_svg});
        // Shown in place of the address that failed, so that a reload tries that address; without a base
        // address the page is a document of its own, which gets no bridge.
        webkit_web_view_load_alternate_html(web_view_, html.c_str(), address.c_str(), nullptr);
    }

    WebKitWebView* web_view_;
    FailurePageLook look_;
    browsing::ReloadBudget reloads_;
};

} // namespace

void recover_failed_pages(WebKitWebView* web_view, GtkWidget* window, const FailurePageLook& look) {
    auto* recovery = new PageRecovery(web_view, look);
    g_object_set_data_full(G_OBJECT(web_view), kRecoveryKey, recovery,
                           [](gpointer data) { delete static_cast<PageRecovery*>(data); });
    g_signal_connect(web_view, "load-failed", G_CALLBACK(&PageRecovery::on_load_failed), recovery);
    g_signal_connect(web_view, "load-failed-with-tls-errors", G_CALLBACK(&PageRecovery::on_tls_failed),
                     recovery);
    g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(&PageRecovery::on_process_ended),
                     recovery);
    g_signal_connect_object(window, "key-press-event", G_CALLBACK(&PageRecovery::on_key), web_view,
                            G_CONNECT_AFTER);
}

} // namespace kovel::shell::gtk
