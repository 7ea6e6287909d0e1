#include "shell/gtk/new_windows.hpp"

#include "platform/linux/glib_ptr.hpp"
#include "shell/browsing/navigation.hpp"
#include "shell/gtk/outside_links.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace kovel::shell::gtk {
namespace {

using ServiceOrigins = std::shared_ptr<const std::vector<bridge::DocumentOrigin>>;

constexpr const char* kRequestedWindowKey = "kovel-requested-window";
constexpr const char* kRulesKey = "kovel-new-window-rules";
// The size of a popup whose page names none.
constexpr int kPopupWidth = 500;
constexpr int kPopupHeight = 600;

void follow_rules(WebKitWebView* web_view, const ServiceOrigins& origins);

// WebKit gives a new window the opener's size unless the page named one (a popup that names exactly that
// size reads as a link); the popup's own keyword and bars are not passed on (they read as shown).
browsing::WindowFeatures features_of(WebKitWebView* web_view, const GdkRectangle& opener_size) {
    WebKitWindowProperties* properties = webkit_web_view_get_window_properties(web_view);
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(properties, &geometry);
    const bool sized = geometry.width > 0 && geometry.height > 0 &&
                       (geometry.width != opener_size.width || geometry.height != opener_size.height);
    return {sized,
            webkit_window_properties_get_toolbar_visible(properties) != FALSE,
            webkit_window_properties_get_locationbar_visible(properties) != FALSE,
            webkit_window_properties_get_menubar_visible(properties) != FALSE,
            webkit_window_properties_get_statusbar_visible(properties) != FALSE,
            webkit_window_properties_get_scrollbars_visible(properties) != FALSE,
            webkit_window_properties_get_resizable(properties) != FALSE};
}

// The web view that WebKit asked for, in a window that stays hidden until the request's features are
// known: WebKit tells them only after the view exists, either when the view is ready to show or at its
// first navigation, whichever comes first. A popup is shown then; any other request leaves for the
// default browser (or nowhere) before anything is loaded, and its view is dropped.
class RequestedWindow {
public:
    static WebKitWebView* make(WebKitWebView* opener, std::string uri, const ServiceOrigins& origins) {
        auto settings = adopt(webkit_settings_new());
        // The user content manager of its own holds nothing: no bridge and no invoke key, whatever it shows.
        auto content = adopt(webkit_user_content_manager_new());
        // The related view shares the opener's web process and session, and the opener relation.
        auto* web_view =
            WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "settings",
                                         settings.get(), "user-content-manager", content.get(), nullptr));
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_role(GTK_WINDOW(window), "popup");
        GtkWidget* owner = gtk_widget_get_toplevel(GTK_WIDGET(opener));
        GdkRectangle opener_size{};
        if (GTK_IS_WINDOW(owner)) {
            gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(owner));
            gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
            gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
            gtk_window_get_size(GTK_WINDOW(owner), &opener_size.width, &opener_size.height);
            // A window opened without a size takes the size of the window its view is in (a link) or of
            // the opener's (`window.open`); the same for both, it is the one size that says "none named".
            gtk_window_set_default_size(GTK_WINDOW(window), opener_size.width, opener_size.height);
        }
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view));
        auto* self = new RequestedWindow(window, std::move(uri), opener_size);
        g_object_set_data_full(G_OBJECT(web_view), kRequestedWindowKey, self,
                               [](gpointer data) { delete static_cast<RequestedWindow*>(data); });
        g_signal_connect(window, "destroy", G_CALLBACK(&RequestedWindow::on_window_destroyed), self);
        g_signal_connect(web_view, "ready-to-show", G_CALLBACK(&RequestedWindow::on_ready_to_show), self);
        g_signal_connect(web_view, "decide-policy", G_CALLBACK(&RequestedWindow::on_decide_policy), self);
        g_signal_connect(web_view, "close", G_CALLBACK(&RequestedWindow::on_close), self);
        g_signal_connect(web_view, "notify::title", G_CALLBACK(&RequestedWindow::on_title), self);
        follow_rules(web_view, origins);
        return web_view;
    }

private:
    enum class Decision { Pending, Popup, Dropped };

    RequestedWindow(GtkWidget* window, std::string uri, GdkRectangle opener_size)
        : window_(window), uri_(std::move(uri)), opener_size_(opener_size) {}

    // Decides once; anything but a popup is handed on and its window goes.
    void decide(WebKitWebView* web_view) {
        if (decision_ != Decision::Pending)
            return;
        auto placed = browsing::place_new_window(uri_, features_of(web_view, opener_size_));
        if (placed == browsing::NewWindow::Popup) {
            decision_ = Decision::Popup;
            return;
        }
        decision_ = Decision::Dropped;
        if (placed == browsing::NewWindow::Outside)
            open_outside(GTK_WIDGET(web_view), uri_.c_str());
        close_later();
    }

    // Not from within the view's own signal: the window goes from the main loop.
    void close_later() {
        if (!window_)
            return;
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer window) -> gboolean {
                gtk_widget_destroy(GTK_WIDGET(window));
                return G_SOURCE_REMOVE;
            },
            g_object_ref(window_), g_object_unref);
    }

    static void on_window_destroyed(GtkWidget*, gpointer data) {
        static_cast<RequestedWindow*>(data)->window_ = nullptr;
    }

    static void on_ready_to_show(WebKitWebView* web_view, gpointer data) {
        auto* self = static_cast<RequestedWindow*>(data);
        self->decide(web_view);
        if (self->decision_ != Decision::Popup || !self->window_)
            return;
        GdkRectangle geometry{};
        webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(web_view), &geometry);
        gtk_window_set_default_size(GTK_WINDOW(self->window_),
                                    geometry.width > 0 ? geometry.width : kPopupWidth,
                                    geometry.height > 0 ? geometry.height : kPopupHeight);
        gtk_widget_show_all(self->window_);
        gtk_widget_grab_focus(GTK_WIDGET(web_view));
    }

    static gboolean on_decide_policy(WebKitWebView* web_view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
        auto* self = static_cast<RequestedWindow*>(data);
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
            return FALSE;
        self->decide(web_view);
        if (self->decision_ == Decision::Popup)
            return FALSE; // the popup's own navigations are its page's business
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static void on_close(WebKitWebView*, gpointer data) {
        auto* self = static_cast<RequestedWindow*>(data);
        if (self->window_)
            gtk_widget_destroy(self->window_);
    }

    static void on_title(WebKitWebView* web_view, GParamSpec*, gpointer data) {
        auto* self = static_cast<RequestedWindow*>(data);
        const char* title = webkit_web_view_get_title(web_view);
        if (self->window_)
            gtk_window_set_title(GTK_WINDOW(self->window_), title ? title : "");
    }

    GtkWidget* window_; // null once destroyed
    const std::string uri_;
    const GdkRectangle opener_size_;
    Decision decision_ = Decision::Pending;
};

GtkWidget* on_create(WebKitWebView* opener, WebKitNavigationAction* action, gpointer data) {
    const auto& origins = *static_cast<ServiceOrigins*>(data);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const char* opener_uri = webkit_web_view_get_uri(opener);
    if (!browsing::may_open_window(opener_uri ? opener_uri : "",
                                   webkit_navigation_action_is_user_gesture(action), *origins)) {
        std::fprintf(stderr,
                     "Kovel Connect: %s asked for a new window without the user's click; none opens\n",
                     browsing::origin_for_messages(opener_uri ? opener_uri : "", "a page").c_str());
        return nullptr;
    }
    return GTK_WIDGET(RequestedWindow::make(opener, uri ? uri : "", origins));
}

void follow_rules(WebKitWebView* web_view, const ServiceOrigins& origins) {
    // WebKit's own blocker knows nothing of the service's origins; `on_create` asks for the gesture instead.
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(web_view),
                                                                  TRUE);
    open_mail_links_outside(web_view);
    auto* held = new ServiceOrigins(origins);
    g_object_set_data_full(G_OBJECT(web_view), kRulesKey, held,
                           [](gpointer data) { delete static_cast<ServiceOrigins*>(data); });
    g_signal_connect(web_view, "create", G_CALLBACK(on_create), held);
}

} // namespace

void place_new_windows(WebKitWebView* web_view, std::vector<bridge::DocumentOrigin> service_origins) {
    follow_rules(web_view,
                 std::make_shared<const std::vector<bridge::DocumentOrigin>>(std::move(service_origins)));
}

} // namespace kovel::shell::gtk
