#pragma once

// The version of the running Windows (Windows only).

#include <optional>

namespace kovel::platform::win32 {

struct WindowsVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned build = 0;
};

// The real version, from the kernel: GetVersionEx answers what the executable's manifest declares
// instead. Nothing when the kernel cannot say.
std::optional<WindowsVersion> windows_version();

} // namespace kovel::platform::win32
