/*
 * Holds the settings of a window as plain data, without checks or logic. An empty optional means
 * that a setting was not given, which a reader can tell from any real value; the other members
 * cannot show this, as a width of 800 looks the same whether set or left alone.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kovel::config {

enum class Theme { Light, Dark };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class TitleBarStyle { Visible, Transparent, Overlay };

// Both coordinates come together here, unlike the separately optional x and y of WindowConfig.
struct LogicalPosition {
    double x = 0;
    double y = 0;
};

// One window of the configuration. Every member starts at the value that applies when the setting is
// absent; the application context sets only what differs.
struct WindowConfig {
    std::string label = "main";
    bool create = true;
    std::string url = "index.html"; // an application path, or an absolute URL
    std::optional<std::string> title;
    double width = 800;
    double height = 600;
    // x and y can be set independently, so a reader must handle one without the other, and also a
    // position combined with `center`.
    std::optional<double> x;
    std::optional<double> y;
    bool center = false;
    // Each limit stands alone; nothing here keeps a minimum below its maximum or the size between
    // them.
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool maximized = false;
    bool fullscreen = false;
    bool focus = true;
    bool visible = true;
    bool decorations = true;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool drag_drop_enabled = true;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    bool javascript_disabled = false;
    bool incognito = false;
    // Has three states. Testing the optional itself tells whether it was given, so an explicit
    // false also passes that test.
    std::optional<bool> devtools;
    std::optional<std::string> user_agent;
    std::optional<std::string> additional_browser_args;
    std::optional<std::string> proxy_url;
    std::optional<Theme> theme;
    std::optional<std::array<std::uint8_t, 4>> background_color; // RGBA
    std::optional<BackgroundThrottling> background_throttling;
    std::optional<std::string> window_effects; // platform effect names; none apply on this platform
    std::optional<std::string> window_classname;
    std::optional<std::string> parent;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    bool hidden_title = false;
    std::optional<LogicalPosition> traffic_light_position;
    bool accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier;
};

} // namespace kovel::config
