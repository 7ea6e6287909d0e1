#include "platform/linux/spawn_arguments.hpp"
#include "services/updater/platform.hpp"

#include <spawn.h>
#include <unistd.h> // environ

namespace kovel::services::updater {

const std::string_view kUpdateTarget = "linux";
const bool kDebianPackageUpdates = true;

void start_installer(const InstallerLaunch& launch) {
    // A package is handed to the system's Windows Installer (Wine's, on Linux) as on Windows; an
    // executable installer runs itself with the argument list as its words.
    const bool package = launch.kind == InstallerKind::Package;
    std::vector<std::string> words{package ? "msiexec" : launch.installer.string()};
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    const SpawnArguments arguments(std::move(words));
    pid_t child = 0;
    if (package)
        (void)posix_spawnp(&child, arguments.program(), nullptr, nullptr, arguments.argv(), environ);
    else
        (void)posix_spawn(&child, arguments.program(), nullptr, nullptr, arguments.argv(), environ);
}

} // namespace kovel::services::updater
