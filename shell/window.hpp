#pragma once

#include "shell/menu.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kovel::shell {

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

enum class Theme { Light, Dark };

struct Monitor {
    std::string name;
    PhysicalPosition position;
    PhysicalSize size;
    double scale_factor = 1;
};

namespace window_event {
struct Moved {
    PhysicalPosition position;
};
struct Resized {
    PhysicalSize size;
};
// Any handler may keep the window open; otherwise it closes once every service has seen the request.
class CloseRequested {
public:
    void prevent_close() { prevented_ = true; }
    bool prevented() const { return prevented_; }

private:
    bool prevented_ = false;
};
struct Destroyed {};
struct Focused {
    bool focused = false;
};
struct ScaleFactorChanged {
    double scale_factor = 1;
    PhysicalSize size;
};
struct ThemeChanged {
    Theme theme = Theme::Light;
};
// Files dragged from other programs onto the web view, which the shell takes instead of the page.
struct FileDrag {
    enum class Phase { Enter, Over, Drop, Leave };
    Phase phase = Phase::Enter;
    std::vector<std::string> paths; // with Enter and Drop
    PhysicalPosition position;      // in the web view; not with Leave
};
// A new top-level document replaced the page in the web view; what the old page registered went with it.
struct NewDocument {};
} // namespace window_event

using WindowEvent =
    std::variant<window_event::Moved, window_event::Resized, window_event::CloseRequested,
                 window_event::Destroyed, window_event::Focused, window_event::ScaleFactorChanged,
                 window_event::ThemeChanged, window_event::FileDrag, window_event::NewDocument>;

// A top-level window with its web view. Methods are called on the UI thread only.
class Window {
public:
    virtual ~Window() = default;

    virtual const std::string& label() const = 0;
    virtual std::string title() const = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_minimized() const = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_focused() const = 0;
    virtual bool is_decorated() const = 0;
    virtual bool is_fullscreen() const = 0;
    virtual Theme theme() const = 0;
    virtual double scale_factor() const = 0;
    virtual PhysicalSize inner_size() const = 0;
    virtual PhysicalSize outer_size() const = 0;
    virtual PhysicalPosition inner_position() const = 0;
    virtual PhysicalPosition outer_position() const = 0;
    // Whether the window knows its place on the screen and can be put at one. A Wayland client cannot: its
    // outer position is always 0,0 and moves are ignored.
    virtual bool knows_position() const = 0;
    virtual bool is_resizable() const = 0;
    virtual bool is_closable() const = 0;
    virtual bool is_maximizable() const = 0;
    virtual bool is_minimizable() const = 0;
    virtual bool is_always_on_top() const = 0;
    virtual std::vector<Monitor> available_monitors() const = 0;
    virtual std::optional<Monitor> current_monitor() const = 0;
    virtual std::optional<Monitor> primary_monitor() const = 0;
    // The pointer's position on the screen.
    virtual PhysicalPosition cursor_position() const = 0;

    virtual void set_decorations(bool decorated) = 0;
    virtual void set_outer_position(PhysicalPosition position) = 0;
    virtual void set_inner_size(PhysicalSize size) = 0;
    virtual void maximize() = 0;
    virtual void toggle_maximize() = 0;
    virtual void set_fullscreen(bool fullscreen) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void minimize() = 0;
    // Brings the window to the front and gives it the keyboard focus now.
    virtual void set_focus() = 0;
    // Marks the window as wanting the user's attention (the task bar flashes it), or clears the mark.
    virtual void request_user_attention(bool wanted) = 0;
    // Opens or closes the web view's inspector, where the build allows it.
    virtual void toggle_devtools() = 0;

    // Asks for the window to be brought to the foreground. The request is carried out by the event
    // loop later, and only when the window is visible and not minimised. `activation_token`, when not
    // empty, is what the desktop gave a launch to let a window come to the front (a Wayland compositor
    // raises a window only with one); a platform without such tokens ignores it.
    virtual void request_focus(const std::string& activation_token) = 0;
    // The address of the web view's current document.
    virtual std::string url() const = 0;
    // Runs script in the web view's current document; the result is ignored.
    virtual void evaluate_script(const std::string& script) = 0;

    // Shows `menu` as the window's menu bar, with its accelerators, or removes the bar when there is none.
    virtual void set_menu(std::optional<MenuEntry> menu, MenuActivation on_activate) = 0;
    // Opens `menu` at `position` in the web view (logical pixels), or at the pointer when there is none.
    virtual void popup_menu(MenuEntry menu, std::optional<PhysicalPosition> position,
                            MenuActivation on_activate) = 0;
};

} // namespace kovel::shell
