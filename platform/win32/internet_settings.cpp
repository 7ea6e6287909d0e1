/*
 * Reads the current user's proxy values from one registry key into a struct. Each value is read on
 * its own, so one that cannot be read does not affect the others. No error is reported: a failed
 * read turns into disabled or an empty string.
 */
#include "platform/win32/internet_settings.hpp"

#include "platform/win32/strings.hpp"
#include "platform/win32/windows.hpp"

namespace kovel::platform::win32 {
namespace {

constexpr const wchar_t* kInternetSettings =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

std::string read_string(const wchar_t* name) {
    DWORD size = 0;
    // The first call only asks for the size, which is in bytes and so is divided by the character
    // size below.
    if (::RegGetValueW(HKEY_CURRENT_USER, kInternetSettings, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
        ERROR_SUCCESS)
        return {};
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (::RegGetValueW(HKEY_CURRENT_USER, kInternetSettings, name, RRF_RT_REG_SZ, nullptr, value.data(),
                       &size) != ERROR_SUCCESS)
        return {};
    value.resize(size / sizeof(wchar_t));
    // The size counts the terminating null, which must not stay in the text.
    while (!value.empty() && value.back() == L'\0')
        value.pop_back();
    return to_utf8(value);
}

} // namespace

InternetProxySettings read_internet_proxy_settings() {
    InternetProxySettings settings;
    DWORD enabled = 0, size = sizeof enabled;
    settings.enabled = ::RegGetValueW(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable", RRF_RT_REG_DWORD,
                                      nullptr, &enabled, &size) == ERROR_SUCCESS &&
                       enabled != 0;
    settings.server = read_string(L"ProxyServer");
    settings.bypass = read_string(L"ProxyOverride");
    return settings;
}

} // namespace kovel::platform::win32
