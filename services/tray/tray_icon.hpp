#pragma once

#include "shell/menu.hpp"
#include "shell/window.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kovel::services::tray {

using shell::LiveMenu;
using shell::MenuEntry;
using shell::MenuIcon;
using shell::PhysicalPosition;

// What the user did to a tray icon. Positions are on the screen, as the desktop's tray reports them.
struct TrayClick {
    enum class Button { Left, Middle, Right };
    enum class Kind { Click, DoubleClick };
    Kind kind = Kind::Click;
    Button button = Button::Left;
    PhysicalPosition position;
};

// Called on the UI thread with each click on the icon itself.
using TrayClickSink = std::function<void(const TrayClick& click)>;

// One icon in the desktop's tray. Created, changed and destroyed on the UI thread.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;

    // Null shows no picture.
    virtual void set_icon(std::shared_ptr<const MenuIcon> icon) = 0;
    virtual void set_tooltip(const std::string& tooltip) = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual void set_visible(bool visible) = 0;
    virtual void set_menu(std::optional<LiveMenu> menu) = 0;
    // Whether a left click opens the menu instead of being reported as a click.
    virtual void set_menu_on_left_click(bool menu_on_left_click) = 0;
};

// Makes the platform's icon; `id` names it to the desktop. Called on the UI thread.
using TrayIconFactory =
    std::function<std::unique_ptr<TrayIcon>(const std::string& id, TrayClickSink on_click)>;

// This desktop's tray icons; none (an empty factory) where the program cannot show any yet.
TrayIconFactory desktop_tray_icons();

} // namespace kovel::services::tray
