#include "services/info/info.hpp"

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

    std::vector<std::string> arguments;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    for (std::string argument; std::getline(cmdline, argument, '\0');)
        arguments.push_back(argument);
    std::vector<char*> argv = {path.data()};
    for (size_t i = 1; i < arguments.size(); ++i)
        argv.push_back(arguments[i].data());
    argv.push_back(nullptr);

    pid_t child = 0;
    return ::posix_spawn(&child, path.data(), nullptr, nullptr, argv.data(), environ) == 0;
}

} // namespace kovel::services::info
