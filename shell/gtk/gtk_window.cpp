/*
 * Wraps one GTK 3 toplevel holding a WebKit view and translates both ways: the shell's calls
 * become GTK calls, and GTK's signals become window events handed to one sink. Sizes and positions
 * are reported in physical pixels, which are GTK's logical ones times a whole-number scale factor.
 * The constructor builds and configures the window without showing it, and show_as_configured then
 * puts it on screen. GTK can destroy the window while this object lives on, so the destroy handler
 * clears the widget pointers, and code that may run later tests them for null.
 */
#include "shell/gtk/gtk_window.hpp"

#include "platform/linux/glib_ptr.hpp"
#include "shell/gtk/file_drop.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gdk/gdkwayland.h>
#include <utility>

namespace kovel::shell::gtk {
namespace {

std::int32_t to_physical(int logical, int scale) {
    return static_cast<std::int32_t>(logical) * scale;
}

// Division drops the remainder, so an odd physical value doesn't survive the round trip: 1501 at
// scale 2 becomes 750, which is 1500 on the way back. A scale below 1 counts as 1, which also
// rules out dividing by zero.
int to_logical(std::int64_t physical, int scale) {
    return static_cast<int>(physical / std::max(scale, 1));
}

Monitor describe(GdkMonitor* monitor) {
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    // The monitor's own scale is used, not a window's: a logical area of 1920 × 1080 at scale 2 is
    // reported as 3840 × 2160.
    int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return {model ? model : "",
            {to_physical(area.x, scale), to_physical(area.y, scale)},
            {static_cast<std::uint32_t>(area.width * scale), static_cast<std::uint32_t>(area.height * scale)},
            static_cast<double>(scale)};
}

// The time of the user's action that a startup notification id carries ("…_TIME<milliseconds>"), or
// GDK_CURRENT_TIME.
guint32 startup_time(const std::string& startup_id) {
    // The last "_TIME" counts, since the text before it may contain the same letters.
    // "app_TIME12345" gives 12345, while "app_TIME12x", a bare "_TIME" and a number above
    // 4294967295 all give GDK_CURRENT_TIME.
    auto at = startup_id.rfind("_TIME");
    if (at == std::string::npos)
        return GDK_CURRENT_TIME;
    char* end = nullptr;
    const char* digits = startup_id.c_str() + at + 5;
    unsigned long long time = std::strtoull(digits, &end, 10);
    return end != digits && *end == '\0' && time <= G_MAXUINT32 ? static_cast<guint32>(time)
                                                                : GDK_CURRENT_TIME;
}

// Brings `window` to the front with what the desktop gave a launch for that: a Wayland compositor raises a
// window only with its activation token (GDK hands the display's token to the next focus request), an X11
// window manager looks at the startup notification id and the time of the user's action in it.
void present_with_token(GtkWindow* window, const std::string& token) {
    static const bool telling = g_getenv("KOVEL_DEBUG_ACTIVATION") != nullptr;
    guint32 time = GDK_CURRENT_TIME;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    const bool wayland = GDK_IS_WAYLAND_DISPLAY(display);
    // The token has to be in place before the present call at the end, which is what makes use of
    // it. Without one, the window is presented with GDK_CURRENT_TIME.
    if (!token.empty()) {
        if (wayland) {
            gdk_wayland_display_set_startup_notification_id(display, token.c_str());
        } else {
            gtk_window_set_startup_id(window, token.c_str());
            time = startup_time(token);
        }
    }
    if (telling) {
        const char* role = gtk_window_get_role(window);
        std::fprintf(stderr, "Kovel Connect: activation: %s presented %s (%s)\n", role ? role : "a window",
                     token.empty() ? "without a token" : ("with the token " + token).c_str(),
                     wayland ? "Wayland" : "X11");
    }
    gtk_window_present_with_time(window, time);
}

Theme system_theme() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings)
        return Theme::Light;
    gboolean prefer_dark = FALSE;
    gchar* theme_name_out = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &theme_name_out, nullptr);
    GCharPtr theme_name(theme_name_out);
    // Either sign is enough: the preference flag, or a theme name such as "Adwaita-dark".
    bool dark = prefer_dark || (theme_name && g_str_has_suffix(theme_name.get(), "-dark"));
    return dark ? Theme::Dark : Theme::Light;
}

} // namespace

GtkWebWindow::GtkWebWindow(const config::WindowConfig& config, WebKitWebContext* web_context,
                           WebKitUserContentManager* content, const std::string& start_url,
                           const std::string& connect_ahead_to, const WindowEventSink& sink)
    : label_(config.label), sink_(sink) {
    // GTK itself holds a toplevel until gtk_widget_destroy, so this is a plain pointer, which
    // on_destroy clears.
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The label doubles as the window role, so that window managers and tests can tell windows apart.
    gtk_window_set_role(GTK_WINDOW(window_), label_.c_str());

    auto settings = adopt(webkit_settings_new());
    webkit_settings_set_enable_javascript(settings.get(), !config.javascript_disabled);
    webkit_settings_set_enable_developer_extras(settings.get(), config.devtools.value_or(false));
    if (config.user_agent)
        webkit_settings_set_user_agent(settings.get(), config.user_agent->c_str());
    // The context and the content manager can only be given at construction, hence g_object_new.
    // The view starts with a floating reference that the box takes over below, so it lives and
    // dies with the window.
    webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings",
                                            settings.get(), "user-content-manager", content, nullptr));
    // The view carries its own copy of the label, freed with it, so code that holds only the view
    // can tell which window it belongs to.
    g_object_set_data_full(G_OBJECT(webview_), kWebViewLabelKey, g_strdup(label_.c_str()), g_free);
    // A column, so that a menu bar can go above the web view.
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(column), GTK_WIDGET(webview_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), column);
    gtk_widget_show(column);
    menus_ = std::make_unique<WindowMenus>(GTK_WINDOW(window_), GTK_BOX(column), webview_);

    // Done before the signal handlers below are connected, so they don't report the window's own
    // setting up.
    apply(config);

    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_change), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_change), this);
    g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale_factor), this);
    g_signal_connect(webview_, "load-changed", G_CALLBACK(on_load_changed), this);
    if (GtkSettings* gtk_settings = gtk_settings_get_default()) {
        // Read before listening, so that the first notification is compared with the theme in
        // force and not with a default.
        last_theme_ = system_theme();
        g_signal_connect(gtk_settings, "notify::gtk-application-prefer-dark-theme",
                         G_CALLBACK(on_theme_setting), this);
        g_signal_connect(gtk_settings, "notify::gtk-theme-name", G_CALLBACK(on_theme_setting), this);
    }

    // Asking for the next origin first and superseding that at once with the start page, before the web
    // process even exists, has WebKit's network side open the connection to it while the web process
    // starts: nothing is requested, committed or kept in the history.
    if (!connect_ahead_to.empty())
        webkit_web_view_load_uri(webview_, (connect_ahead_to + "/").c_str());
    webkit_web_view_load_uri(webview_, start_url.c_str());
}

GtkWebWindow::~GtkWebWindow() {
    // What holds a bare `this` outside the window is unhooked first: the move timer, and the
    // settings object, which lives on after the window.
    cancel_settling_move();
    if (GtkSettings* settings = gtk_settings_get_default())
        g_signal_handlers_disconnect_by_data(settings, this);
    // The menus take their accelerators off the window, so they must go while it still exists.
    // After on_destroy they are gone already, and this does nothing.
    menus_.reset();
    if (window_) {
        // With the handlers disconnected, the destroy below doesn't reach on_destroy, so no
        // Destroyed event is sent from an object that is itself being torn down.
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(window_);
    }
}

void GtkWebWindow::apply(const config::WindowConfig& config) {
    GtkWindow* window = GTK_WINDOW(window_);
    if (config.title)
        gtk_window_set_title(window, config.title->c_str());
    gtk_window_set_default_size(window, static_cast<int>(std::lround(config.width)),
                                static_cast<int>(std::lround(config.height)));
    // A position counts only when both coordinates are given, and it then wins over centring.
    if (config.x && config.y)
        gtk_window_move(window, static_cast<int>(std::lround(*config.x)),
                        static_cast<int>(std::lround(*config.y)));
    else if (config.center)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);

    GdkGeometry geometry{};
    int hints = 0;
    // A bound on one axis leaves the other free: a minimum width of 400 alone gives 400 × 0, and a
    // maximum width of 900 alone gives 900 × 32767. GTK reads only the fields that `hints` names.
    if (config.min_width || config.min_height) {
        geometry.min_width = static_cast<int>(config.min_width.value_or(0));
        geometry.min_height = static_cast<int>(config.min_height.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
        geometry.max_width = config.max_width ? static_cast<int>(*config.max_width) : G_MAXINT16;
        geometry.max_height = config.max_height ? static_cast<int>(*config.max_height) : G_MAXINT16;
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints)
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GdkWindowHints(hints));

    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_deletable(window, config.closable);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_keep_below(window, config.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, config.skip_taskbar);
    gtk_window_set_accept_focus(window, config.focus);
    gtk_window_set_focus_on_map(window, config.focus);
    if (config.visible_on_all_workspaces)
        gtk_window_stick(window);
    // Transparency wins over a background colour. It takes three things together: a visual with an
    // alpha channel, which must be chosen before the window is realised, GTK not painting a
    // background of its own, and a clear web view. If the screen has no such visual, the default
    // one stays.
    if (config.transparent) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)))
            gtk_widget_set_visual(window_, visual);
        gtk_widget_set_app_paintable(window_, TRUE);
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(webview_, &clear);
    } else if (config.background_color) {
        const auto& c = *config.background_color;
        // Channels go from 0–255 to GDK's range of 0–1: 255 becomes 1.0 and 51 becomes 0.2.
        GdkRGBA color{c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0};
        webkit_web_view_set_background_color(webview_, &color);
    }
    if (config.drag_drop_enabled)
        intercept_file_drops(GTK_WIDGET(webview_),
                             [this](window_event::FileDrag drag) { emit(std::move(drag)); });

    show_on_create_ = config.visible;
    maximizable_ = config.maximizable;
    minimizable_ = config.minimizable;
    start_maximized_ = config.maximized;
    start_fullscreen_ = config.fullscreen;
}

void GtkWebWindow::show_as_configured() {
    // Asked for before the window is mapped, so that it appears in that state at once instead of
    // changing size in front of the user. For a window configured as hidden, GTK remembers the
    // request until show().
    if (start_maximized_)
        gtk_window_maximize(GTK_WINDOW(window_));
    if (start_fullscreen_)
        gtk_window_fullscreen(GTK_WINDOW(window_));
    // The view is shown even if the window stays hidden, so a later show() has only the toplevel
    // left to do.
    gtk_widget_show(GTK_WIDGET(webview_));
    // Keys go to the page from the start, as in a browser, not only after a click into it.
    gtk_widget_grab_focus(GTK_WIDGET(webview_));
    if (show_on_create_)
        gtk_widget_show(window_);
}

void GtkWebWindow::set_icon(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
    // The pixbuf borrows the pixels and the window keeps the pixbuf, so `rgba` must stay alive for
    // as long as the icon is in use. Rows are taken to be width × 4 bytes each, without padding.
    auto pixbuf = adopt(gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(width), static_cast<int>(height),
                                                 static_cast<int>(width * 4), nullptr, nullptr));
    gtk_window_set_icon(GTK_WINDOW(window_), pixbuf.get());
}

std::string GtkWebWindow::title() const {
    const char* title = window_ ? gtk_window_get_title(GTK_WINDOW(window_)) : nullptr;
    return title ? title : "";
}

bool GtkWebWindow::is_visible() const {
    return window_ && gtk_widget_get_visible(window_);
}
// GDK's own state of the window, which is current while GTK's window-state event is still on its way: a
// Wayland compositor's configure carries a maximised or fullscreen size together with the state, and GTK
// reports the size first. Before the window exists, the state its events last told.
GdkWindowState GtkWebWindow::current_state() const {
    GdkWindow* gdk_window = window_ ? gtk_widget_get_window(window_) : nullptr;
    return gdk_window ? gdk_window_get_state(gdk_window) : state_;
}

bool GtkWebWindow::is_minimized() const {
    return current_state() & GDK_WINDOW_STATE_ICONIFIED;
}
bool GtkWebWindow::is_maximized() const {
    return window_ && (current_state() & GDK_WINDOW_STATE_MAXIMIZED);
}
bool GtkWebWindow::is_focused() const {
    return window_ && gtk_window_is_active(GTK_WINDOW(window_));
}
double GtkWebWindow::scale_factor() const {
    return window_ ? gtk_widget_get_scale_factor(window_) : 1;
}

PhysicalSize GtkWebWindow::inner_size() const {
    if (!window_)
        return {};
    int width = 0, height = 0;
    // GTK's window size leaves out the window manager's frame: 800 × 600 at scale 2 is reported as
    // 1600 × 1200.
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    int scale = gtk_widget_get_scale_factor(window_);
    return {static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
}

PhysicalPosition GtkWebWindow::outer_position() const {
    GdkWindow* gdk_window = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gdk_window)
        return {};
    GdkRectangle frame;
    // The extents take in the window manager's frame, unlike the origin that inner_position uses.
    gdk_window_get_frame_extents(gdk_window, &frame);
    int scale = gtk_widget_get_scale_factor(window_);
    return {to_physical(frame.x, scale), to_physical(frame.y, scale)};
}

bool GtkWebWindow::knows_position() const {
    GdkDisplay* display = window_ ? gtk_widget_get_display(window_) : gdk_display_get_default();
    // Wayland doesn't tell clients where their windows are, so a position read there says nothing.
    // With no display at all the answer is true.
    return !(display && GDK_IS_WAYLAND_DISPLAY(display));
}

bool GtkWebWindow::is_decorated() const {
    return window_ && gtk_window_get_decorated(GTK_WINDOW(window_));
}
bool GtkWebWindow::is_fullscreen() const {
    return current_state() & GDK_WINDOW_STATE_FULLSCREEN;
}
Theme GtkWebWindow::theme() const {
    return system_theme();
}

std::vector<Monitor> GtkWebWindow::available_monitors() const {
    std::vector<Monitor> monitors;
    GdkDisplay* display = window_ ? gtk_widget_get_display(window_) : gdk_display_get_default();
    for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i)
        monitors.push_back(describe(gdk_display_get_monitor(display, i)));
    return monitors;
}

std::optional<Monitor> GtkWebWindow::current_monitor() const {
    GdkWindow* gdk_window = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gdk_window)
        return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(window_), gdk_window);
    return monitor ? std::optional(describe(monitor)) : std::nullopt;
}

std::optional<Monitor> GtkWebWindow::primary_monitor() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0); // X servers without a marked primary
    return monitor ? std::optional(describe(monitor)) : std::nullopt;
}

PhysicalPosition GtkWebWindow::cursor_position() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return {};
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    int scale = window_ ? gtk_widget_get_scale_factor(window_) : 1;
    return {to_physical(x, scale), to_physical(y, scale)};
}

PhysicalSize GtkWebWindow::outer_size() const {
    GdkWindow* gdk_window = window_ ? gtk_widget_get_window(window_) : nullptr;
    // Before the window is realised there is no frame to measure, so the inner size stands in.
    if (!gdk_window)
        return inner_size();
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk_window, &frame);
    int scale = gtk_widget_get_scale_factor(window_);
    return {static_cast<std::uint32_t>(frame.width * scale),
            static_cast<std::uint32_t>(frame.height * scale)};
}

PhysicalPosition GtkWebWindow::inner_position() const {
    GdkWindow* gdk_window = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gdk_window)
        return {};
    int x = 0, y = 0;
    // The origin is the content's top left corner in root coordinates, inside any frame the window
    // manager draws.
    gdk_window_get_origin(gdk_window, &x, &y);
    int scale = gtk_widget_get_scale_factor(window_);
    return {to_physical(x, scale), to_physical(y, scale)};
}

bool GtkWebWindow::is_resizable() const {
    return window_ && gtk_window_get_resizable(GTK_WINDOW(window_));
}
bool GtkWebWindow::is_closable() const {
    return window_ && gtk_window_get_deletable(GTK_WINDOW(window_));
}

void GtkWebWindow::toggle_maximize() {
    if (!window_)
        return;
    if (gtk_window_is_maximized(GTK_WINDOW(window_)))
        gtk_window_unmaximize(GTK_WINDOW(window_));
    else
        gtk_window_maximize(GTK_WINDOW(window_));
}

void GtkWebWindow::request_user_attention(bool wanted) {
    if (window_)
        gtk_window_set_urgency_hint(GTK_WINDOW(window_), wanted);
}

void GtkWebWindow::toggle_devtools() {
    // The inspector opens only if developer extras are on, which the constructor sets from the
    // window's configuration.
    if (!webview_ || !webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(webview_)))
        return;
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(webview_);
    // A detached inspector has a web view but isn't attached, so both are asked; either one means
    // that it is open.
    if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector))
        webkit_web_inspector_close(inspector);
    else
        webkit_web_inspector_show(inspector);
}

void GtkWebWindow::set_decorations(bool decorated) {
    if (window_)
        gtk_window_set_decorated(GTK_WINDOW(window_), decorated);
}

void GtkWebWindow::set_outer_position(PhysicalPosition position) {
    if (!window_)
        return;
    int scale = gtk_widget_get_scale_factor(window_);
    gtk_window_move(GTK_WINDOW(window_), to_logical(position.x, scale), to_logical(position.y, scale));
}

void GtkWebWindow::set_inner_size(PhysicalSize size) {
    if (!window_)
        return;
    int scale = gtk_widget_get_scale_factor(window_);
    // GTK refuses to resize below 1, and a small value can round down to 0, as 1 physical pixel at
    // scale 2 does.
    int width = std::max(1, to_logical(size.width, scale)),
        height = std::max(1, to_logical(size.height, scale));
    // Before the window is shown this is its first size; afterwards a resize.
    gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
    gtk_window_resize(GTK_WINDOW(window_), width, height);
}

void GtkWebWindow::maximize() {
    if (window_)
        gtk_window_maximize(GTK_WINDOW(window_));
}

void GtkWebWindow::set_fullscreen(bool fullscreen) {
    if (!window_)
        return;
    if (fullscreen)
        gtk_window_fullscreen(GTK_WINDOW(window_));
    else
        gtk_window_unfullscreen(GTK_WINDOW(window_));
}

void GtkWebWindow::show() {
    if (window_)
        gtk_widget_show(window_);
}

void GtkWebWindow::hide() {
    if (window_)
        gtk_widget_hide(window_);
}

void GtkWebWindow::minimize() {
    if (window_)
        gtk_window_iconify(GTK_WINDOW(window_));
}

void GtkWebWindow::set_focus() {
    // Unlike request_focus, this acts at once and without a token, and it also brings up a hidden
    // or minimised window.
    if (window_)
        gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
}

void GtkWebWindow::request_focus(const std::string& activation_token) {
    if (!window_)
        return;
    // The request holds its own reference to the widget and nothing of this object, which may be
    // deleted before the event loop gets to it.
    struct Request {
        GObjectPtr<GtkWidget> widget;
        std::string token;
    };
    // Carried out from the event loop, after the caller has returned; the widget may be gone by then.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            const auto& request = *static_cast<Request*>(data);
            // The reference keeps a window destroyed in the meantime valid as an object, but it is
            // then neither realised nor visible, so the test below leaves it alone. Hidden and
            // minimised windows are passed over in the same way.
            GtkWidget* widget = request.widget.get();
            GdkWindow* gdk_window = gtk_widget_get_window(widget);
            bool minimized = gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED);
            // A launch's token is always handed on, even to the active window: it also ends the launch's
            // busy feedback on the desktop.
            if (gtk_widget_get_realized(widget) && gtk_widget_get_visible(widget) && !minimized &&
                (!request.token.empty() || !gtk_window_is_active(GTK_WINDOW(widget))))
                present_with_token(GTK_WINDOW(widget), request.token);
            return G_SOURCE_REMOVE;
        },
        new Request{GObjectPtr<GtkWidget>(GTK_WIDGET(g_object_ref(window_))), activation_token},
        [](gpointer data) { delete static_cast<Request*>(data); });
}

void GtkWebWindow::evaluate_script(const std::string& script) {
    // This returns before the script has run, and as no callback is given, neither its result nor
    // an error comes back.
    if (webview_)
        webkit_web_view_evaluate_javascript(webview_, script.data(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkWebWindow::set_menu(std::optional<MenuEntry> menu, MenuActivation on_activate) {
    if (menus_)
        menus_->set_menu_bar(std::move(menu), std::move(on_activate));
}

void GtkWebWindow::popup_menu(MenuEntry menu, std::optional<PhysicalPosition> position,
                              MenuActivation on_activate) {
    if (menus_)
        menus_->popup(menu, position, std::move(on_activate));
}

std::string GtkWebWindow::url() const {
    const char* uri = webview_ ? webkit_web_view_get_uri(webview_) : nullptr;
    return uri ? uri : "";
}

void GtkWebWindow::emit(WindowEvent event) {
    // The event was taken by value, so a change the sink makes to it is lost here. That is why
    // on_delete, which needs the answer, calls the sink directly.
    if (sink_)
        sink_(*this, event);
}

gboolean GtkWebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    // A move still waiting goes out first, so that the sink has the last position by the time it
    // is asked to close.
    self->flush_settling_move();
    WindowEvent event = window_event::CloseRequested{};
    if (self->sink_)
        self->sink_(*self, event);
    // Nothing may use `self` after the destroy: on_destroy runs inside it and hands Destroyed to
    // the sink.
    if (!std::get<window_event::CloseRequested>(event).prevented())
        gtk_widget_destroy(self->window_);
    return TRUE; // the window is destroyed above, or kept open on request
}

void GtkWebWindow::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    // The order matters: the pending move is sent and the menus are taken down while the window
    // still exists, and only then are the pointers cleared. Destroyed goes last, so that calls the
    // sink makes back into this object already find the window gone.
    self->flush_settling_move();
    self->menus_.reset();
    self->window_ = nullptr;
    self->webview_ = nullptr;
    self->emit(window_event::Destroyed{});
}

gboolean GtkWebWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    auto position = self->outer_position();
    auto size = self->inner_size();
    // Configure events come for moves and resizes alike, so each value is compared with the last
    // one seen. A new position is stored at once but reported later, while a new size is reported
    // right away.
    if (self->last_position_ != position) {
        self->last_position_ = position;
        self->report_move_when_settled();
    }
    if (self->last_size_ != size) {
        self->last_size_ = size;
        self->emit(window_event::Resized{size});
    }
    // FALSE lets GTK go on to its own handling of the event, which laying out the new size depends
    // on.
    return FALSE;
}

// A window manager may pass through positions of its own on the way to one (Openbox takes the frame's
// border away before maximising, for one). Reporting only where the window comes to rest keeps those out
// of the window's history, so that the place to return to from the maximised state is the user's. On a busy
// machine the window manager's steps can be several scheduler slices apart, hence the generous rest.
void GtkWebWindow::report_move_when_settled() {
    constexpr guint kSettleMilliseconds = 150;
    // Each move starts the wait anew: moves at 0 and 100 ms give a single report at about 250 ms,
    // with the later position.
    cancel_settling_move();
    settling_move_ = g_timeout_add(
        kSettleMilliseconds,
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<GtkWebWindow*>(data);
            // GLib removes this source on return, so its id is cleared before the sink is called.
            // Otherwise a close or destroy during that call would find the id still set, remove
            // the source itself and, when flushing, report the same move twice.
            self->settling_move_ = 0;
            self->emit(window_event::Moved{*self->last_position_});
            return G_SOURCE_REMOVE;
        },
        this);
}

void GtkWebWindow::cancel_settling_move() {
    // Swapping in 0 keeps the same id from being removed twice.
    if (settling_move_)
        g_source_remove(std::exchange(settling_move_, 0));
}

void GtkWebWindow::flush_settling_move() {
    if (!settling_move_)
        return;
    cancel_settling_move();
    emit(window_event::Moved{*last_position_});
}

gboolean GtkWebWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    static_cast<GtkWebWindow*>(data)->state_ = event->new_window_state;
    return FALSE;
}

gboolean GtkWebWindow::on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer data) {
    static_cast<GtkWebWindow*>(data)->emit(window_event::Focused{event->in != 0});
    return FALSE;
}

void GtkWebWindow::on_theme_setting(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    Theme theme = system_theme();
    // Going from "Adwaita" to "Adwaita-dark" is one change from light to dark. Turning the
    // preference flag on as well notifies again, but the result is still dark, so no second event
    // goes out.
    if (theme != self->last_theme_) {
        self->last_theme_ = theme;
        self->emit(window_event::ThemeChanged{theme});
    }
}

void GtkWebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer data) {
    // The old document is replaced at the commit. A load superseded before that point, as the
    // constructor's first one is meant to be, goes unreported.
    if (load_event == WEBKIT_LOAD_COMMITTED)
        static_cast<GtkWebWindow*>(data)->emit(window_event::NewDocument{});
}

void GtkWebWindow::on_scale_factor(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    // The size goes along because it changes in physical pixels even if the logical size stays:
    // 800 × 600 is reported as such at scale 1 and as 1600 × 1200 at scale 2.
    self->emit(window_event::ScaleFactorChanged{self->scale_factor(), self->inner_size()});
}

} // namespace kovel::shell::gtk
