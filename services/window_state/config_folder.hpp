#pragma once

#include "common/result.hpp"

#include <filesystem>

namespace kovel::services::window_state {

// The user's folder for program settings that follow the user: roaming application data on Windows,
// $XDG_CONFIG_HOME (by default ~/.config) on Linux. Fails when the environment does not say.
Result<std::filesystem::path> user_config_folder();

} // namespace kovel::services::window_state
