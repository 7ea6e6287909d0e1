#pragma once

// Facts about the running process, and starting other programs.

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

// Starts `program` with `arguments` and does not wait for it. A program named without a folder is looked
// up the system's way (PATH on Linux; Windows' own search for executables).
Result<void> start_program(const std::filesystem::path& program, const std::vector<std::string>& arguments);

} // namespace kovel::platform
