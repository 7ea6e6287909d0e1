/*
 * Learns the running program's path and arguments from /proc and starts other programs with
 * posix_spawn. A started program gets this one's environment, and its argument array is owned by a
 * SpawnArguments for the length of the call. Only a failure to start is reported, not how the
 * program ends.
 */
#include "platform/error.hpp"
#include "platform/linux/spawn_arguments.hpp"
#include "platform/process.hpp"

#include <fstream>
#include <spawn.h>
#include <string_view>
#include <unistd.h> // environ

namespace kovel::platform {

Result<std::filesystem::path> executable_file() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return os_error(static_cast<std::uint32_t>(error.value()));
    // A file replaced while the program runs (a package update) is named with " (deleted)" added; the
    // program's file is then the new one at the old path.
    constexpr std::string_view kDeleted = " (deleted)";
    const std::string named = path.string();
    // Only a path that does not exist is taken as a marked one, since a real file may have a name
    // with this ending.
    if (named.ends_with(kDeleted) && !std::filesystem::exists(path, error)) {
        std::filesystem::path replaced = named.substr(0, named.size() - kDeleted.size());
        if (std::filesystem::exists(replaced, error))
            return replaced;
    }
    return path;
}

std::vector<std::string> process_arguments() {
    std::vector<std::string> arguments;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    // Each argument in this file ends in a null byte, so splitting there keeps spaces and empty
    // arguments intact; an unreadable file gives an empty list.
    for (std::string argument; std::getline(cmdline, argument, '\0');)
        arguments.push_back(std::move(argument));
    return arguments;
}

Result<void> start_program(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const SpawnArguments spawn_arguments(std::move(words));
    pid_t child = 0;
    const int failed = program.has_parent_path() ? ::posix_spawn(&child, spawn_arguments.program(), nullptr,
                                                                 nullptr, spawn_arguments.argv(), environ)
                                                 : ::posix_spawnp(&child, spawn_arguments.program(), nullptr,
                                                                  nullptr, spawn_arguments.argv(), environ);
    // posix_spawn returns its error number instead of setting errno, so that value is what gets
    // reported.
    if (failed != 0)
        return os_error(static_cast<std::uint32_t>(failed));
    return {};
}

} // namespace kovel::platform
