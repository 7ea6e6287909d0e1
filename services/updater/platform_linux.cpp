#include "common/linux/process.hpp"
#include "common/spawn_arguments.hpp"
#include "services/updater/platform.hpp"

#include <cstdlib>
#include <spawn.h>
#include <system_error>

extern char** environ;

namespace kovel::services::updater {

const std::string_view kUpdateTarget = "linux";

Result<std::filesystem::path> current_executable() {
    std::error_code error;
    auto path = linux_os::executable_file(error);
    if (error)
        return make_error(error.message());
    return path;
}

std::vector<std::string> process_arguments() {
    return linux_os::command_line_arguments();
}

std::filesystem::path temporary_folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? std::filesystem::path(tmpdir) : std::filesystem::path("/tmp");
}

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
