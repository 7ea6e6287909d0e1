/*
 * Asks RtlGetVersion in ntdll, looked up at run time, for the version numbers, and gives nothing
 * when the lookup or the call fails.
 */
#include "platform/win32/version.hpp"

#include "platform/win32/windows.hpp"

namespace kovel::platform::win32 {

std::optional<WindowsVersion> windows_version() {
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll");
    FARPROC found = ntdll ? ::GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
    if (!found)
        return std::nullopt;
    auto get_version = reinterpret_cast<RtlGetVersion>(reinterpret_cast<void (*)()>(found));
    OSVERSIONINFOEXW info{};
    static_assert(sizeof info == 284);
    // The call tells by this size which structure it may fill, so it is set first.
    info.dwOSVersionInfoSize = sizeof info;
    if (get_version(&info) != 0)
        return std::nullopt;
    return WindowsVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

} // namespace kovel::platform::win32
