#pragma once

// The running process's command line and folder as Windows gives them (Windows only).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovel::platform::win32 {

// The process's arguments as the usual Windows rules parse its command line (CommandLineToArgvW),
// program path first.
std::vector<std::wstring> command_line_arguments();

// The current directory; nothing when it cannot be read.
std::optional<std::wstring> current_directory();

// One argument for a command line, quoted where needed so that CommandLineToArgvW reads it back as it is.
std::wstring command_line_argument(std::wstring_view argument);

} // namespace kovel::platform::win32
