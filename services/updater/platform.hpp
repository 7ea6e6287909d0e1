#pragma once

#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "services/updater/installer.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kovel::services::updater {

// The update target of this platform; its platform key adds "-" and kArchitecture.
extern const std::string_view kUpdateTarget;
inline constexpr std::string_view kArchitecture = "x86_64";

// The process facts and the temporary folder come from the platform layer.
using platform::process_arguments;
using platform::temporary_folder;
inline Result<std::filesystem::path> current_executable() {
    return platform::executable_file();
}

// Starts the installer without waiting for it. Whether it started is not reported: the program ends
// right after this either way.
void start_installer(const InstallerLaunch& launch);

} // namespace kovel::services::updater
