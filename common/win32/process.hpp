#pragma once

// Facts about the running process from the Windows API (Windows only).

#include "common/result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovel::win32 {

// The process's arguments as the usual Windows rules parse its command line (CommandLineToArgvW),
// program path first.
std::vector<std::wstring> command_line_arguments();

// The current directory; nothing when it cannot be read.
std::optional<std::wstring> current_directory();

// The full path of the running executable file, or the system's error.
Result<std::wstring> executable_file();

// One argument for a command line, quoted where needed so that CommandLineToArgvW reads it back as it is.
std::wstring command_line_argument(std::wstring_view argument);

} // namespace kovel::win32
