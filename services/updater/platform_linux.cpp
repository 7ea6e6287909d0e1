#include "services/updater/platform.hpp"

#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <system_error>

extern char** environ;

namespace kovel::services::updater {

const std::string_view kUpdateTarget = "linux";

Result<std::filesystem::path> current_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return make_error(error.message());
    return path;
}

std::vector<std::string> process_arguments() {
    std::vector<std::string> arguments;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    for (std::string argument; std::getline(cmdline, argument, '\0');)
        arguments.push_back(std::move(argument));
    return arguments;
}

std::filesystem::path temporary_folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? std::filesystem::path(tmpdir) : std::filesystem::path("/tmp");
}

void start_installer(const InstallerLaunch& launch) {
    // A package is handed to the system's Windows Installer (Wine's, on Linux) as on Windows; an
    // executable installer runs itself with the argument list as its words.
    const bool package = launch.kind == InstallerKind::Package;
    std::string program = package ? "msiexec" : launch.installer.string();
    std::vector<std::string> words{program};
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (package)
        (void)posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    else
        (void)posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
}

} // namespace kovel::services::updater
