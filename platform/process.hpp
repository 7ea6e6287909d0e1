#pragma once

// Facts about the running process.

#include "common/result.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace kovel::platform {

// The full path of the running executable file, or the system's error.
Result<std::filesystem::path> executable_file();

// The arguments the process was started with, program path first, as UTF-8 on Windows (an unpaired
// surrogate becomes U+FFFD) and as the bytes they are on Linux.
std::vector<std::string> process_arguments();

} // namespace kovel::platform
