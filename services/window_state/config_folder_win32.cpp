/*
 * Asks Windows for the roaming application data folder and passes on the result, errors included.
 */
#include "common/win32/known_folders.hpp"
#include "services/window_state/config_folder.hpp"

namespace kovel::services::window_state {

Result<std::filesystem::path> user_config_folder() {
    return win32::known_folder(win32::KnownFolder::RoamingAppData);
}

} // namespace kovel::services::window_state
