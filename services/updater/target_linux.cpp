#include "platform/process.hpp"
#include "services/updater/target.hpp"

#include <cstdio>

namespace kovel::services::updater {

const std::string_view kUpdateTarget = "linux";
const bool kDebianPackageUpdates = true;

void start_installer(const InstallerLaunch& launch) {
    // A package is handed to the system's Windows Installer (Wine's, on Linux) as on Windows; an
    // executable installer runs itself with the argument list as its words. The process ends next either
    // way: a failure is only told on standard error.
    const bool package = launch.kind == InstallerKind::Package;
    auto started = platform::start_program(package ? std::filesystem::path("msiexec") : launch.installer,
                                           launch.arguments);
    if (!started)
        std::fprintf(stderr, "Kovel Connect: the installer could not be started: %s\n",
                     started.error().message.c_str());
}

} // namespace kovel::services::updater
