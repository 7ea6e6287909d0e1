#pragma once

#include "config/window_config.hpp"
#include "platform/win32/windows.hpp"
#include "shell/backend.hpp"
#include "shell/win32/web_view_host.hpp"

#include <functional>
#include <string>

namespace kovel::shell::win32 {

// One top-level window with its web view. The window procedure turns its messages into window events and
// keeps the web view in step; the window object outlives its handle (the application holds it), and
// answers as a closed window once the handle is gone.
class Win32Window final : public Window {
public:
    // Creates the window hidden, with the child window that its web view will fill; show_as_configured()
    // then shows it as the record says, and web_view().attach() makes the web view.
    static Result<std::shared_ptr<Win32Window>> create(const std::wstring& window_class,
                                                       const std::wstring& web_view_class,
                                                       const config::WindowConfig& config, WebViewSetup setup,
                                                       WebViewEvents events, WindowEventSink sink,
                                                       std::function<void()> on_destroyed);
    Win32Window(const config::WindowConfig& config, WindowEventSink sink, std::function<void()> on_destroyed);
    ~Win32Window() override;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    void show_as_configured();
    WebViewHost& web_view() { return *web_view_; }
    // The procedure of the program's window class.
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    const std::string& label() const override { return label_; }
    std::string title() const override;
    bool is_visible() const override;
    bool is_minimized() const override;
    bool is_maximized() const override;
    bool is_focused() const override;
    bool is_decorated() const override;
    bool is_fullscreen() const override { return fullscreen_.has_value(); }
    Theme theme() const override;
    double scale_factor() const override;
    PhysicalSize inner_size() const override;
    PhysicalSize outer_size() const override;
    PhysicalPosition inner_position() const override;
    PhysicalPosition outer_position() const override;
    bool knows_position() const override { return true; }
    bool is_resizable() const override;
    bool is_closable() const override { return closable_; }
    bool is_maximizable() const override;
    bool is_minimizable() const override;
    bool is_always_on_top() const override;
    std::vector<Monitor> available_monitors() const override;
    std::optional<Monitor> current_monitor() const override;
    std::optional<Monitor> primary_monitor() const override;
    PhysicalPosition cursor_position() const override;

    void set_decorations(bool decorated) override;
    void set_outer_position(PhysicalPosition position) override;
    void set_inner_size(PhysicalSize size) override;
    void maximize() override;
    void toggle_maximize() override;
    void set_fullscreen(bool fullscreen) override;
    void show() override;
    void hide() override;
    void minimize() override;
    void set_focus() override;
    void request_user_attention(bool wanted) override;
    void toggle_devtools() override;
    void request_focus(const std::string& activation_token) override;
    std::string url() const override;
    void evaluate_script(const std::string& script) override;
    void set_menu(std::optional<MenuEntry> menu, MenuActivation on_activate) override;
    void popup_menu(MenuEntry menu, std::optional<PhysicalPosition> position,
                    MenuActivation on_activate) override;

private:
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    // The sink may answer in the event (a close prevented): the caller reads it back afterwards.
    void emit(WindowEvent& event);
    void emit(WindowEvent&& event) { emit(event); }
    void change_style(LONG_PTR add, LONG_PTR remove);

    HWND window_ = nullptr;
    std::string label_;
    std::unique_ptr<WebViewHost> web_view_;
    WindowEventSink sink_;
    std::function<void()> on_destroyed_;
    bool closable_ = true;
    bool start_maximized_ = false, start_fullscreen_ = false, show_on_create_ = true, focus_on_create_ = true;
    // The smallest and largest inner size the record allows, in physical pixels (0: no limit).
    PhysicalSize min_size_, max_size_;
    // The style and place a fullscreen window returns to.
    struct Windowed {
        LONG_PTR style = 0;
        RECT place{};
    };
    std::optional<Windowed> fullscreen_;
};

} // namespace kovel::shell::win32
