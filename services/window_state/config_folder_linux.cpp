#include "services/window_state/config_folder.hpp"

#include <cstdlib>

namespace kovel::services::window_state {
namespace {

// A relative path in these variables is invalid and ignored, as the XDG base directory rules ask.
bool is_absolute(const char* path) {
    return path && path[0] == '/';
}

} // namespace

Result<std::filesystem::path> user_config_folder() {
    if (const char* config_home = std::getenv("XDG_CONFIG_HOME"); is_absolute(config_home))
        return std::filesystem::path(config_home);
    if (const char* home = std::getenv("HOME"); is_absolute(home))
        return std::filesystem::path(home) / ".config";
    return make_error(
        "could not find the user's configuration folder: neither XDG_CONFIG_HOME nor HOME is set to an "
        "absolute path");
}

} // namespace kovel::services::window_state
