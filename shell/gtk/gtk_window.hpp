/*
 * Declares a top-level window that shows one web view, tying a GTK window to the program's own
 * window interface. Calls from the program arrive through the overridden methods, while GTK, GDK
 * and WebKit call back through the static handlers, which get their context from the `data`
 * pointer. Flags, position, size and theme are kept in fields shared by both sides. The object can
 * outlive its GTK widget, so code that holds it has to check `destroyed()` before it uses
 * `widget()`.
 */
#pragma once

#include "config/window_config.hpp"
#include "shell/backend.hpp"
#include "shell/gtk/gtk_menu.hpp"
#include "shell/window.hpp"

#include <cstdint>
#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <span>
#include <webkit2/webkit2.h>

namespace kovel::shell::gtk {

// GObject data key under which each web view carries its label.
inline constexpr const char* kWebViewLabelKey = "kovel-webview-label";

// A GtkWindow filled by one WebKitWebView.
class GtkWebWindow final : public Window {
public:
    // `connect_ahead_to`, when not empty, is the origin that the start page sends the window on to.
    GtkWebWindow(const config::WindowConfig& config, WebKitWebContext* web_context,
                 WebKitUserContentManager* content, const std::string& start_url,
                 const std::string& connect_ahead_to, const WindowEventSink& sink);
    ~GtkWebWindow() override;

    // The reference points into this object, so a caller that keeps the label beyond the window's
    // life must copy it.
    const std::string& label() const override { return label_; }
    std::string title() const override;
    bool is_visible() const override;
    bool is_minimized() const override;
    bool is_maximized() const override;
    bool is_focused() const override;
    bool is_decorated() const override;
    bool is_fullscreen() const override;
    Theme theme() const override;
    double scale_factor() const override;
    // GTK 3 measures windows in application pixels, so a size in device pixels differs by the
    // scale factor: 800 application pixels are 1600 device pixels at factor 2.
    PhysicalSize inner_size() const override;
    PhysicalPosition outer_position() const override;
    // Wayland does not tell a client where its top-level windows are, so a position cannot be
    // taken for granted on every display.
    bool knows_position() const override;
    PhysicalSize outer_size() const override;
    PhysicalPosition inner_position() const override;
    bool is_resizable() const override;
    bool is_closable() const override;
    bool is_maximizable() const override { return maximizable_; }
    bool is_minimizable() const override { return minimizable_; }
    // Tests one bit of the cached flags and makes no GDK call, so the answer is only as fresh as
    // `state_`. Other bits do not disturb it: above and maximized together still give true.
    bool is_always_on_top() const override { return state_ & GDK_WINDOW_STATE_ABOVE; }
    std::optional<Monitor> current_monitor() const override;
    std::optional<Monitor> primary_monitor() const override;
    PhysicalPosition cursor_position() const override;
    void toggle_maximize() override;
    void request_user_attention(bool wanted) override;
    void toggle_devtools() override;
    std::vector<Monitor> available_monitors() const override;
    void set_decorations(bool decorated) override;
    void set_outer_position(PhysicalPosition position) override;
    void set_inner_size(PhysicalSize size) override;
    void maximize() override;
    void set_fullscreen(bool fullscreen) override;
    void show() override;
    void hide() override;
    void minimize() override;
    void set_focus() override;
    // On Wayland a program cannot simply take the focus; the compositor expects an activation
    // token that came from the user's action elsewhere.
    void request_focus(const std::string& activation_token) override;
    std::string url() const override;
    void evaluate_script(const std::string& script) override;
    void set_menu(std::optional<MenuEntry> menu, MenuActivation on_activate) override;
    void popup_menu(MenuEntry menu, std::optional<PhysicalPosition> position,
                    MenuActivation on_activate) override;

    // The span only borrows the pixels, so the caller's buffer has to stay alive for the whole
    // call.
    void set_icon(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);
    void show_as_configured();
    // Reports a move that is still settling now, before its window's state is read for the last time.
    void flush_settling_move();
    GtkWidget* widget() const { return window_; }
    WebKitWebView* web_view() const { return webview_; }
    bool destroyed() const { return window_ == nullptr; }

private:
    void apply(const config::WindowConfig& config);
    GdkWindowState current_state() const;
    void emit(WindowEvent event);

    // GTK calls plain C functions, hence the static members. In the handlers that return gboolean,
    // TRUE ends the event's handling; for a delete event it also keeps GTK from destroying the
    // window.
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);
    void report_move_when_settled();
    void cancel_settling_move();
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer data);
    static gboolean on_focus_change(GtkWidget*, GdkEventFocus*, gpointer data);
    static void on_scale_factor(GObject*, GParamSpec*, gpointer data);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer data);
    static void on_theme_setting(GObject*, GParamSpec*, gpointer data);

    std::string label_;
    // A raw pointer, so destroying this member releases nothing. Null is what `destroyed()` tests
    // for.
    GtkWidget* window_ = nullptr;
    WebKitWebView* webview_ = nullptr;
    std::unique_ptr<WindowMenus> menus_; // the menu bar above the web view, and popup menus
    // Held by reference: the sink must outlive this window.
    const WindowEventSink& sink_;
    bool show_on_create_ = true;
    bool maximizable_ = true; // GTK has no per-window switch for these two
    bool minimizable_ = true;
    bool start_maximized_ = false;
    bool start_fullscreen_ = false;
    // Zero means no flag is set, so the window does not count as always on top until a state is
    // stored.
    GdkWindowState state_ = GdkWindowState(0);
    // Empty is distinct from 0,0, which is a real position.
    std::optional<PhysicalPosition> last_position_;
    // GLib never hands out 0 as a source id, so 0 can stand for no timer.
    guint settling_move_ = 0; // the timer that reports the latest position once moves pause
    std::optional<PhysicalSize> last_size_;
    Theme last_theme_ = Theme::Light;
};

} // namespace kovel::shell::gtk
