#pragma once

// The operating system's error codes as the errors the rest of the program passes on.

#include "common/result.hpp"

#include <cstdint>
#include <string_view>

namespace kovel::platform {

// The system's message for `code` (an errno value on Linux, a system error code on Windows) without a
// closing line break, then " (os error N)".
Error os_error(std::uint32_t code);

// os_error() of the calling thread's last error: errno on Linux, GetLastError() on Windows.
Error last_os_error();

// The same, after "<what>: ", for errors that must say which step or file failed.
Error last_os_error(std::string_view what);

} // namespace kovel::platform
