#include "services/updater/platform.hpp"

#include <fstream>
#include <system_error>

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

} // namespace kovel::services::updater
