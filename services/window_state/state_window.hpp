#pragma once

#include "common/result.hpp"
#include "shell/window.hpp"

#include <string>
#include <vector>

namespace kovel::services::window_state {

// The operations on one window that restoring and saving its state need, in physical pixels. The program
// implements it over the shell's window; tests use a fake. Called on the UI thread only.
class StateWindow {
public:
    virtual ~StateWindow() = default;

    virtual const std::string& label() const = 0;
    virtual Result<shell::PhysicalSize> inner_size() const = 0;
    virtual Result<shell::PhysicalPosition> outer_position() const = 0;
    // Whether the window has a position to read and set (not so under Wayland); without one the position
    // is neither saved nor restored, and the one saved elsewhere is kept.
    virtual bool knows_position() const = 0;
    virtual Result<bool> is_maximized() const = 0;
    virtual Result<bool> is_minimized() const = 0;
    virtual Result<bool> is_visible() const = 0;
    virtual Result<bool> is_decorated() const = 0;
    virtual Result<bool> is_fullscreen() const = 0;
    virtual Result<std::vector<shell::Monitor>> available_monitors() const = 0;

    virtual Result<void> set_decorations(bool decorated) = 0;
    virtual Result<void> set_position(shell::PhysicalPosition position) = 0;
    virtual Result<void> set_size(shell::PhysicalSize size) = 0;
    virtual Result<void> maximize() = 0;
    virtual Result<void> set_fullscreen(bool fullscreen) = 0;
    virtual Result<void> show() = 0;
    virtual Result<void> set_focus() = 0;
};

} // namespace kovel::services::window_state
