#pragma once

// Facts about the running process from /proc (Linux only).

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kovel::linux_os {

// The process's arguments as it was started, program path first.
std::vector<std::string> command_line_arguments();

// The full path of the running executable file; on failure `error` holds the system's error.
std::filesystem::path executable_file(std::error_code& error);

} // namespace kovel::linux_os
