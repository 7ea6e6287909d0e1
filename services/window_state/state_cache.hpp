#pragma once

#include "services/window_state/state.hpp"
#include "shell/window.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <set>
#include <vector>

namespace kovel::services::window_state {

// The states of all windows while the program runs: filled from the state file, changed by restores,
// moves, resizes and refreshes, and handed to the file writer when saving.
//
// A window that does not know its place (shell::Window::knows_position, false under Wayland) has no position
// aspect: its position is neither restored, followed nor read, and the entry keeps the one saved elsewhere.
class StateCache {
public:
    explicit StateCache(WindowStates saved = {}) : states_(std::move(saved)) {}

    // Puts the window back as its saved state says (the aspects in `requested` that it has), or, when
    // nothing is saved, records its present state. Shows and focuses it unless it was saved hidden.
    void restore(shell::Window& window, StateFlags requested);
    // Gives a label a default entry unless it has one, so that saving writes it.
    void add_entry(const std::string& label);

    // Moves and resizes of a window whose entry exists. Ignored while a restore runs (its own changes are
    // not what the user did), while the window is minimised, and (resizes) while it is maximised. A move of
    // a maximised window whose recorded place is already a maximised one keeps the place to return to.
    void record_move(shell::Window& window, StateFlags tracked, shell::PhysicalPosition position);
    void record_resize(shell::Window& window, StateFlags tracked, shell::PhysicalSize size);

    // Reads the aspects in `flags` from the live window into its entry.
    void refresh(const shell::Window& window, StateFlags flags);

    // Refreshes the entries of the open windows, then hands every entry (those of windows no longer open
    // as they are) to `write`.
    Result<void> save(StateFlags flags, const std::vector<std::shared_ptr<shell::Window>>& open_windows,
                      const std::function<Result<void>(const WindowStates&)>& write);

private:
    static void refresh_entry(const shell::Window& window, StateFlags requested, WindowState& state);

    // Records whether the entry's position is where the window stood maximised rather than a place of
    // its own, for the next move to know what it leaves.
    void note_place(const std::string& label, bool maximized);

    std::mutex mutex_; // guards states_ and maximized_places_
    WindowStates states_;
    // Labels whose recorded x and y are where the window stood maximised: restored maximised, or last
    // moved while maximised. The place to return to (prev_x, prev_y) is then the one before.
    std::set<std::string, std::less<>> maximized_places_;
    // Held for the whole of a restore; the move and resize handlers only try it. A semaphore, not a mutex,
    // because a platform may report a restore's own move from inside the call, on the restoring thread.
    std::binary_semaphore restoring_{1};
};

} // namespace kovel::services::window_state
