#include "platform/win32/strings.hpp"
#include "platform/win32/windows.hpp"
#include "services/info/os_info.hpp"

#include <algorithm>
#include <vector>

namespace kovel::services::info {
namespace {

// RtlGetVersion reports the real version; GetVersionEx answers what the executable's manifest declares.
std::string windows_version() {
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll");
    FARPROC found = ntdll ? ::GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
    if (!found)
        return "Unknown";
    auto get_version = reinterpret_cast<RtlGetVersion>(reinterpret_cast<void (*)()>(found));
    OSVERSIONINFOEXW info{};
    static_assert(sizeof info == 284);
    info.dwOSVersionInfoSize = sizeof info;
    if (get_version(&info) != 0)
        return "Unknown";
    return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
           std::to_string(info.dwBuildNumber);
}

} // namespace

OsFacts os_facts() {
    return {"\r\n", "windows", "windows", "windows", windows_version(), "x86_64", "exe"};
}

std::optional<std::string> preferred_locale() {
    ULONG count = 0, size = 0;
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size))
        return std::nullopt;
    std::vector<wchar_t> names(size);
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size))
        return std::nullopt;
    // A list of NUL-terminated names, ended by an empty one.
    for (auto name = names.begin(); name != names.end();) {
        auto end = std::find(name, names.end(), L'\0');
        std::wstring_view piece(&*name, static_cast<size_t>(end - name));
        if (!piece.empty() && platform::win32::is_valid_utf16(piece))
            return platform::win32::to_utf8(piece);
        name = end == names.end() ? end : end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> host_name() {
    DWORD size = 0;
    ::GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size); // learns the size
    if (size == 0)
        return std::nullopt;
    std::wstring name(size, L'\0');
    if (!::GetComputerNameExW(ComputerNamePhysicalDnsHostname, name.data(), &size))
        return std::nullopt;
    name.resize(size);
    return platform::win32::to_utf8(name);
}

} // namespace kovel::services::info
