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
StateFlags own_aspects(const StateWindow& window, StateFlags flags) {
    return window.knows_position() ? flags : flags & ~flag::kPosition;
}

// Applies a saved state in the order decorations, position, size, maximised, fullscreen: the position
// and normal size first, so that a window maximised afterwards returns to them.
Result<void> apply_saved(StateWindow& window, const WindowState& state, StateFlags flags) {
    if (flags & flag::kDecorations)
        TRY(window.set_decorations(state.decorated));
    if (flags & flag::kPosition) {
        auto monitors = TRY(window.available_monitors());
        // Off every present monitor (one was disconnected, say) the system's placement is kept.
        if (std::ranges::any_of(monitors,
                                [&](const auto& monitor) { return reaches_monitor(state, monitor); })) {
            auto position = state.maximized ? shell::PhysicalPosition{state.prev_x, state.prev_y}
                                            : shell::PhysicalPosition{state.x, state.y};
            TRY(window.set_position(position));
        }
    }
    if (flags & flag::kSize)
        TRY(window.set_size({state.width, state.height}));
    if ((flags & flag::kMaximized) && state.maximized)
        TRY(window.maximize());
    if (flags & flag::kFullscreen)
        TRY(window.set_fullscreen(state.fullscreen));
    return {};
}

using Query = Result<bool> (StateWindow::*)() const;

// Reads one yes-or-no aspect of the window into `member` when `flags` has `bit`.
Result<void> read_if(const StateWindow& window, StateFlags flags, StateFlags bit, Query query, bool& member) {
    if (!(flags & bit))
        return {};
    member = TRY((window.*query)());
    return {};
}

// Reads the visible, decorated and fullscreen aspects in `flags`.
Result<void> read_switches(const StateWindow& window, StateFlags flags, WindowState& state) {
    TRY(read_if(window, flags, flag::kVisible, &StateWindow::is_visible, state.visible));
    TRY(read_if(window, flags, flag::kDecorations, &StateWindow::is_decorated, state.decorated));
    return read_if(window, flags, flag::kFullscreen, &StateWindow::is_fullscreen, state.fullscreen);
}

// The window as it is now, for the aspects in `flags`; the others keep their defaults.
Result<WindowState> present_state(const StateWindow& window, StateFlags flags) {
    WindowState state;
    if (flags & flag::kSize) {
        auto size = TRY(window.inner_size());
        state.width = size.width;
        state.height = size.height;
    }
    if (flags & flag::kPosition) {
        auto position = TRY(window.outer_position());
        state.x = position.x;
        state.y = position.y;
    }
    TRY(read_if(window, flags, flag::kMaximized, &StateWindow::is_maximized, state.maximized));
    TRY(read_switches(window, flags, state));
    return state;
}

// Whether a window that is not minimised is maximised; none for a minimised window, or when the window
// cannot tell.
std::optional<bool> maximized_unless_minimized(const StateWindow& window) {
    auto minimized = window.is_minimized();
    if (!minimized || *minimized)
        return std::nullopt;
    auto maximized = window.is_maximized();
    if (!maximized)
        return std::nullopt;
    return *maximized;
}

} // namespace

Result<void> StateCache::restore(StateWindow& window, StateFlags requested) {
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
        TRY(apply_saved(window, *saved, flags));
        show = saved->visible;
        // A window saved maximised is put at its place to return to and maximised again: when the
        // platform reports the moves this makes, even after the restore, that place stays the one to
        // return to.
        std::lock_guard lock(mutex_);
        note_place(window.label(), saved->maximized);
    } else {
        auto present = TRY(present_state(window, flags));
        std::lock_guard lock(mutex_);
        states_.insert_or_assign(window.label(), present);
        note_place(window.label(), present.maximized);
    }
    if ((flags & flag::kVisible) && show) {
        TRY(window.show());
        return window.set_focus();
    }
    return {};
}

void StateCache::add_entry(const std::string& label) {
    std::lock_guard lock(mutex_);
    states_.try_emplace(label);
}

void StateCache::record_move(StateWindow& window, StateFlags tracked, shell::PhysicalPosition position) {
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

void StateCache::record_resize(StateWindow& window, StateFlags tracked, shell::PhysicalSize size) {
    if (!(tracked & flag::kSize) || !restoring_.try_acquire())
        return;
    RestoringHeld held(restoring_);
    // Only the normal size is kept: a maximised or fullscreen window returns to it.
    auto maximized = maximized_unless_minimized(window);
    if (!maximized || *maximized)
        return;
    auto fullscreen = window.is_fullscreen();
    if (!fullscreen || *fullscreen)
        return;
    std::lock_guard lock(mutex_);
    if (auto entry = states_.find(window.label()); entry != states_.end()) {
        entry->second.width = size.width;
        entry->second.height = size.height;
    }
}

Result<void> StateCache::refresh(StateWindow& window, StateFlags flags) {
    std::lock_guard lock(mutex_);
    auto entry = states_.find(window.label());
    if (entry == states_.end())
        return {};
    return refresh_entry(window, flags, entry->second);
}

Result<void> StateCache::save(StateFlags flags, const std::vector<std::unique_ptr<StateWindow>>& open_windows,
                              const std::function<Result<void>(const WindowStates&)>& write) {
    std::lock_guard lock(mutex_);
    for (const auto& window : open_windows)
        if (auto entry = states_.find(window->label()); entry != states_.end())
            TRY(refresh_entry(*window, flags, entry->second));
    return write(states_);
}

// Size and position are only taken from a window in its normal state, so that a maximised or minimised
// window keeps the geometry it returns to.
Result<void> StateCache::refresh_entry(StateWindow& window, StateFlags requested, WindowState& state) {
    const StateFlags flags = own_aspects(window, requested);
    WindowState refreshed = state;
    bool maximized = false, minimized = false;
    if (flags & (flag::kMaximized | flag::kSize | flag::kPosition)) {
        maximized = TRY(window.is_maximized());
    }
    if (flags & (flag::kSize | flag::kPosition)) {
        minimized = TRY(window.is_minimized());
    }
    if (flags & flag::kMaximized)
        refreshed.maximized = maximized;
    TRY(read_switches(window, flags, refreshed));
    const bool normal = !maximized && !minimized;
    if ((flags & flag::kSize) && normal) {
        auto size = TRY(window.inner_size());
        // Some platforms report an empty size around minimising; the last real size is worth more.
        if (size.width > 0 && size.height > 0) {
            refreshed.width = size.width;
            refreshed.height = size.height;
        }
    }
    if ((flags & flag::kPosition) && normal) {
        auto position = TRY(window.outer_position());
        refreshed.x = position.x;
        refreshed.y = position.y;
    }
    state = refreshed;
    return {};
}

} // namespace kovel::services::window_state
