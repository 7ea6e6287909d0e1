#include "services/info/info.hpp"

#include "common/spawn_arguments.hpp"

#include <fstream>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kovel::services::info {

bool relaunch() {
    std::vector<char> path(4096);
    ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return false;
    path[static_cast<size_t>(length)] = '\0';

    // The program again, with the arguments it was started with after the program path.
    std::vector<std::string> words{path.data()};
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    bool program_path = true;
    for (std::string argument; std::getline(cmdline, argument, '\0'); program_path = false)
        if (!program_path)
            words.push_back(std::move(argument));
    const SpawnArguments arguments(std::move(words));

    pid_t child = 0;
    return ::posix_spawn(&child, arguments.program(), nullptr, nullptr, arguments.argv(), environ) == 0;
}

} // namespace kovel::services::info
