#pragma once

// Owners of Windows handles and registry keys (Windows only).

#include "platform/unique_handle.hpp"
#include "platform/win32/windows.hpp"

namespace kovel::platform::win32 {

// Functions answer either a null handle or INVALID_HANDLE_VALUE for none; neither is closed.
struct HandleTraits {
    using Native = HANDLE;
    static HANDLE invalid() { return nullptr; }
    static bool is_valid(HANDLE handle) { return handle && handle != INVALID_HANDLE_VALUE; }
    static void close(HANDLE handle) { ::CloseHandle(handle); }
};

struct RegistryKeyTraits {
    using Native = HKEY;
    static HKEY invalid() { return nullptr; }
    static bool is_valid(HKEY key) { return key != nullptr; }
    static void close(HKEY key) { ::RegCloseKey(key); }
};

using Handle = UniqueHandle<HandleTraits>;
using RegistryKey = UniqueHandle<RegistryKeyTraits>;

} // namespace kovel::platform::win32
