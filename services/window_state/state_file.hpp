#pragma once

#include "common/result.hpp"
#include "services/window_state/state.hpp"

#include <filesystem>

namespace kovel::services::window_state {

// The states saved in `file`. Empty when the file is missing, unreadable or not exactly the layout that
// write_state_file produces (every member present with its type; other members are ignored).
WindowStates read_state_file(const std::filesystem::path& file);

// Replaces `file` with the states as pretty-printed JSON, creating its folder when missing. The new text
// goes to a file of its own first, so that the old file stays whole whatever happens before the switch.
Result<void> write_state_file(const std::filesystem::path& file, const WindowStates& states);

} // namespace kovel::services::window_state
