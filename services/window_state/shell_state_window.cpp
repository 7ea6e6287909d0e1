/*
 * Adapts a shell::Window to the StateWindow interface: each call goes straight to the window, and
 * plain answers become successful Results. Changes go through one helper that runs the operation
 * at once and then reports success. The adapter holds nothing but a reference, so it reads live
 * values and must not outlive the window.
 */
#include "services/window_state/shell_state_window.hpp"

#include "services/window_state/window_state_service.hpp"

namespace kovel::services::window_state {
namespace {

class ShellStateWindow final : public StateWindow {
public:
    explicit ShellStateWindow(shell::Window& window) : window_(window) {}

    const std::string& label() const override { return window_.label(); }
    // The plain value becomes a successful Result on return; callers still check it, because the
    // interface allows implementations that fail.
    Result<shell::PhysicalSize> inner_size() const override { return window_.inner_size(); }
    Result<shell::PhysicalPosition> outer_position() const override { return window_.outer_position(); }
    bool knows_position() const override { return window_.knows_position(); }
    Result<bool> is_maximized() const override { return window_.is_maximized(); }
    Result<bool> is_minimized() const override { return window_.is_minimized(); }
    Result<bool> is_visible() const override { return window_.is_visible(); }
    Result<bool> is_decorated() const override { return window_.is_decorated(); }
    Result<bool> is_fullscreen() const override { return window_.is_fullscreen(); }
    Result<std::vector<shell::Monitor>> available_monitors() const override {
        return window_.available_monitors();
    }

    Result<void> set_decorations(bool decorated) override {
        return done([&] { window_.set_decorations(decorated); });
    }
    // Sets the outer (frame) corner, the point that outer_position() reads, so a saved position
    // goes back unchanged.
    Result<void> set_position(shell::PhysicalPosition position) override {
        return done([&] { window_.set_outer_position(position); });
    }
    // Sets the inner size to match inner_size(); mixing inner and outer sizes would change the
    // window by its frame on every restore.
    Result<void> set_size(shell::PhysicalSize size) override {
        return done([&] { window_.set_inner_size(size); });
    }
    Result<void> maximize() override {
        return done([&] { window_.maximize(); });
    }
    Result<void> set_fullscreen(bool fullscreen) override {
        return done([&] { window_.set_fullscreen(fullscreen); });
    }
    Result<void> show() override {
        return done([&] { window_.show(); });
    }
    Result<void> set_focus() override {
        return done([&] { window_.set_focus(); });
    }

private:
    // The shell's window operations cannot fail.
    template <class Operation> static Result<void> done(Operation operation) {
        // Runs before done() returns, so the callers' lambdas may capture their arguments by
        // reference.
        operation();
        return {};
    }

    shell::Window& window_;
};

} // namespace

std::unique_ptr<StateWindow> shell_state_window(shell::Window& window) {
    return std::make_unique<ShellStateWindow>(window);
}

std::unique_ptr<shell::Service> make_service() {
    return std::make_unique<WindowStateService>(shell_state_window);
}

} // namespace kovel::services::window_state
