/*
 * Gathers the OS facts, user-interface language and host name through Win32 calls. Both string
 * queries call twice, first for the buffer size and then for the text, and a failure gives
 * "Unknown" or nothing.
 */
#include "platform/win32/strings.hpp"
#include "platform/win32/version.hpp"
#include "platform/win32/windows.hpp"
#include "services/info/os_info.hpp"

#include <algorithm>
#include <vector>

namespace kovel::services::info {
namespace {

std::string version_text() {
    auto version = platform::win32::windows_version();
    if (!version)
        return "Unknown";
    return std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
           std::to_string(version->build);
}

} // namespace

OsFacts os_facts() {
    return {"\r\n", "windows", "windows", "windows", version_text(), "x86_64", "exe"};
}

std::optional<std::string> preferred_locale() {
    ULONG count = 0, size = 0;
    // With no buffer given, this call only sets `size`, counted in characters with the terminators
    // included.
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size))
        return std::nullopt;
    std::vector<wchar_t> names(size);
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size))
        return std::nullopt;
    // A list of NUL-terminated names, ended by an empty one.
    for (auto name = names.begin(); name != names.end();) {
        auto end = std::find(name, names.end(), L'\0');
        std::wstring_view piece(&*name, static_cast<size_t>(end - name));
        // An empty or malformed name is passed over and the next preferred language is tried.
        if (!piece.empty() && platform::win32::is_valid_utf16(piece))
            return platform::win32::to_utf8(piece);
        name = end == names.end() ? end : end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> host_name() {
    // The call that learns the size fails by design, so `size` is checked and not its result.
    DWORD size = 0;
    ::GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size); // learns the size
    if (size == 0)
        return std::nullopt;
    std::wstring name(size, L'\0');
    if (!::GetComputerNameExW(ComputerNamePhysicalDnsHostname, name.data(), &size))
        return std::nullopt;
    // The first call counts the terminating NUL and the second does not: for "PC-7" `size` goes
    // from 5 to 4, and the resize drops the NUL.
    name.resize(size);
    return platform::win32::to_utf8(name);
}

} // namespace kovel::services::info
