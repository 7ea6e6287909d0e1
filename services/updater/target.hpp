#pragma once

// The update target of this system: its name, the kinds of update it takes, and how an installer starts.

#include "services/updater/installer.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kovel::services::updater {

// The update target of this platform; its platform key adds "-" and kArchitecture.
extern const std::string_view kUpdateTarget;
inline constexpr std::string_view kArchitecture = "x86_64";

// Whether an update may be a Debian package of this program (Linux); elsewhere it is of no known kind.
extern const bool kDebianPackageUpdates;

// Starts the installer without waiting for it. Whether it started is not reported: the program ends
// right after this either way.
void start_installer(const InstallerLaunch& launch);

} // namespace kovel::services::updater
