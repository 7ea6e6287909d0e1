#include "services/window_state/state_cache.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace kovel::services::window_state {
namespace {

// Gives the restoring semaphore back when a restore or a handler that took it ends.
class RestoringHeld {
public:
    explicit RestoringHeld(std::binary_semaphore& restoring) : restoring_(restoring) {}
    ~RestoringHeld() { restoring_.release(); }
    RestoringHeld(const RestoringHeld&) = delete;
    RestoringHeld& operator=(const RestoringHeld&) = delete;

private:
    std::binary_semaphore& restoring_;
};

// Whether any corner of the saved rectangle lies on the monitor; a window that only reaches into a
// monitor can still be grabbed and moved there.
bool reaches_monitor(const WindowState& state, const shell::Monitor& monitor) {
    const std::int64_t left = monitor.position.x, top = monitor.position.y;
    const std::int64_t right = left + monitor.size.width, bottom = top + monitor.size.height;
    const std::int64_t x = state.x, y = state.y;
    const std::array<std::array<std::int64_t, 2>, 4> corners{{
        {x, y},
        {x + state.width, y},
        {x, y + state.height},
        {x + state.width, y + state.height},
    }};
    return std::ranges::any_of(corners, [&](const auto& corner) {
        return left <= corner[0] && corner[0] < right && top <= corner[1] && corner[1] < bottom;
    });
}

// The aspects of `flags` that `window` has: a window that cannot know its place (under Wayland) has no
// position to read or set, so the one saved elsewhere stays as it is.
StateFlags own_aspects(const shell::Window& window, StateFlags flags) {
    return window.knows_position() ? flags : flags & ~flag::kPosition;
}

// Applies a saved state in the order decorations, position, size, maximised, fullscreen: the position
// and normal size first, so that a window maximised afterwards returns to them.
void apply_saved(shell::Window& window, const WindowState& state, StateFlags flags) {
    if (flags & flag::kDecorations)
        window.set_decorations(state.decorated);
    if (flags & flag::kPosition) {
        auto monitors = window.available_monitors();
        // Off every present monitor (one was disconnected, say) the system's placement is kept.
        if (std::ranges::any_of(monitors,
                                [&](const auto& monitor) { return reaches_monitor(state, monitor); })) {
            auto position = state.maximized ? shell::PhysicalPosition{state.prev_x, state.prev_y}
                                            : shell::PhysicalPosition{state.x, state.y};
            window.set_outer_position(position);
        }
    }
    if (flags & flag::kSize)
        window.set_inner_size({state.width, state.height});
    if ((flags & flag::kMaximized) && state.maximized)
        window.maximize();
    if (flags & flag::kFullscreen)
        window.set_fullscreen(state.fullscreen);
}

// Reads the visible, decorated and fullscreen aspects in `flags`.
void read_switches(const shell::Window& window, StateFlags flags, WindowState& state) {
    if (flags & flag::kVisible)
        state.visible = window.is_visible();
    if (flags & flag::kDecorations)
        state.decorated = window.is_decorated();
    if (flags & flag::kFullscreen)
        state.fullscreen = window.is_fullscreen();
}

// The window as it is now, for the aspects in `flags`; the others keep their defaults.
WindowState present_state(const shell::Window& window, StateFlags flags) {
    WindowState state;
    if (flags & flag::kSize) {
        auto size = window.inner_size();
        state.width = size.width;
        state.height = size.height;
    }
    if (flags & flag::kPosition) {
        auto position = window.outer_position();
        state.x = position.x;
        state.y = position.y;
    }
    if (flags & flag::kMaximized)
        state.maximized = window.is_maximized();
    read_switches(window, flags, state);
    return state;
}

// Whether a window that is not minimised is maximised; none for a minimised window.
std::optional<bool> maximized_unless_minimized(const shell::Window& window) {
    if (window.is_minimized())
        return std::nullopt;
    return window.is_maximized();
}

} // namespace

void StateCache::restore(shell::Window& window, StateFlags requested) {
    const StateFlags flags = own_aspects(window, requested);
    restoring_.acquire();
    RestoringHeld held(restoring_);

    std::optional<WindowState> saved;
    {
        std::lock_guard lock(mutex_);
        if (auto entry = states_.find(window.label()); entry != states_.end() && !entry->second.is_default())
            saved = entry->second;
    }
    bool show = true;
    if (saved) {
        apply_saved(window, *saved, flags);
        show = saved->visible;
        // A window saved maximised is put at its place to return to and maximised again: when the
        // platform reports the moves this makes, even after the restore, that place stays the one to
        // return to.
        std::lock_guard lock(mutex_);
        note_place(window.label(), saved->maximized);
    } else {
        auto present = present_state(window, flags);
        std::lock_guard lock(mutex_);
        states_.insert_or_assign(window.label(), present);
        note_place(window.label(), present.maximized);
    }
    if ((flags & flag::kVisible) && show) {
        window.show();
        window.set_focus();
    }
}

void StateCache::add_entry(const std::string& label) {
    std::lock_guard lock(mutex_);
    states_.try_emplace(label);
}

void StateCache::record_move(shell::Window& window, StateFlags tracked, shell::PhysicalPosition position) {
    if (!(own_aspects(window, tracked) & flag::kPosition) || !restoring_.try_acquire())
        return;
    RestoringHeld held(restoring_);
    auto maximized = maximized_unless_minimized(window);
    if (!maximized)
        return;
    std::lock_guard lock(mutex_);
    if (auto entry = states_.find(window.label()); entry != states_.end()) {
        WindowState& state = entry->second;
        // Moving from one maximised place to another (a window manager's steps towards maximising, its
        // placing of a window restored maximised, a maximised window taken to another monitor) leaves the
        // place to return to as it is.
        if (!(*maximized && maximized_places_.contains(window.label()))) {
            state.prev_x = state.x;
            state.prev_y = state.y;
        }
        state.x = position.x;
        state.y = position.y;
        note_place(window.label(), *maximized);
    }
}

void StateCache::note_place(const std::string& label, bool maximized) {
    if (maximized)
        maximized_places_.insert(label);
    else
        maximized_places_.erase(label);
}

void StateCache::record_resize(shell::Window& window, StateFlags tracked, shell::PhysicalSize size) {
    if (!(tracked & flag::kSize) || !restoring_.try_acquire())
        return;
    RestoringHeld held(restoring_);
    // Only the normal size is kept: a maximised or fullscreen window returns to it.
    auto maximized = maximized_unless_minimized(window);
    if (!maximized || *maximized)
        return;
    if (window.is_fullscreen())
        return;
    std::lock_guard lock(mutex_);
    if (auto entry = states_.find(window.label()); entry != states_.end()) {
        entry->second.width = size.width;
        entry->second.height = size.height;
    }
}

void StateCache::refresh(const shell::Window& window, StateFlags flags) {
    std::lock_guard lock(mutex_);
    if (auto entry = states_.find(window.label()); entry != states_.end())
        refresh_entry(window, flags, entry->second);
}

Result<void> StateCache::save(StateFlags flags,
                              const std::vector<std::shared_ptr<shell::Window>>& open_windows,
                              const std::function<Result<void>(const WindowStates&)>& write) {
    std::lock_guard lock(mutex_);
    for (const auto& window : open_windows)
        if (auto entry = states_.find(window->label()); entry != states_.end())
            refresh_entry(*window, flags, entry->second);
    return write(states_);
}

// Size and position are only taken from a window in its normal state, so that a maximised or minimised
// window keeps the geometry it returns to.
void StateCache::refresh_entry(const shell::Window& window, StateFlags requested, WindowState& state) {
    const StateFlags flags = own_aspects(window, requested);
    const bool maximized = window.is_maximized();
    if (flags & flag::kMaximized)
        state.maximized = maximized;
    read_switches(window, flags, state);
    const bool normal = !maximized && !window.is_minimized();
    if ((flags & flag::kSize) && normal) {
        auto size = window.inner_size();
        // Some platforms report an empty size around minimising; the last real size is worth more.
        if (size.width > 0 && size.height > 0) {
            state.width = size.width;
            state.height = size.height;
        }
    }
    if ((flags & flag::kPosition) && normal) {
        auto position = window.outer_position();
        state.x = position.x;
        state.y = position.y;
    }
}

} // namespace kovel::services::window_state
