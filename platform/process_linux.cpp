#include "platform/error.hpp"
#include "platform/process.hpp"

#include <fstream>

namespace kovel::platform {

Result<std::filesystem::path> executable_file() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return os_error(static_cast<std::uint32_t>(error.value()));
    return path;
}

std::vector<std::string> process_arguments() {
    std::vector<std::string> arguments;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    for (std::string argument; std::getline(cmdline, argument, '\0');)
        arguments.push_back(std::move(argument));
    return arguments;
}

} // namespace kovel::platform
