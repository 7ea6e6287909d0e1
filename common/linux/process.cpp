/*
 * Both functions read what the kernel publishes under /proc/self: the argument list, where a NUL
 * ends each argument, and the link to the executable.
 */
#include "common/linux/process.hpp"

#include <fstream>

namespace kovel::linux_os {

std::vector<std::string> command_line_arguments() {
    std::vector<std::string> arguments;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    // Splitting at NUL keeps blanks and line breaks inside an argument. If the file cannot be
    // opened, the list stays empty.
    for (std::string argument; std::getline(cmdline, argument, '\0');)
        arguments.push_back(std::move(argument));
    return arguments;
}

std::filesystem::path executable_file(std::error_code& error) {
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

} // namespace kovel::linux_os
