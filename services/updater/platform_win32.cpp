/*
 * Starts an installer on Windows through the shell: an executable directly, a package through
 * msiexec, taken by its full path when SYSTEMROOT is set. The arguments are joined with single
 * spaces and get no quotes here, so one that contains a space has to arrive quoted.
 */
#include "platform/win32/strings.hpp"
#include "platform/win32/windows.hpp"
#include "services/updater/platform.hpp"

#include <optional>
#include <shellapi.h>

namespace kovel::services::updater {
namespace {

std::optional<std::wstring> environment_variable(const wchar_t* name) {
    DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0); // 0 when not set, else with the NUL
    while (size > 0) {
        std::wstring value(size, L'\0');
        DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
        // On success the length leaves out the NUL: ten characters give size 11 and length 10. A
        // value that has grown returns the size it needs instead, and the loop tries again with
        // that.
        if (length < size) {
            value.resize(length);
            return value;
        }
        size = length; // changed in between
    }
    return std::nullopt;
}

} // namespace

const std::string_view kUpdateTarget = "windows";
const bool kDebianPackageUpdates = false;

void start_installer(const InstallerLaunch& launch) {
    std::wstring file = launch.installer.wstring();
    if (launch.kind == InstallerKind::Package) {
        auto system_root = environment_variable(L"SYSTEMROOT");
        file = system_root ? *system_root + L"\\System32\\msiexec.exe" : L"msiexec.exe";
    }
    std::string parameters;
    for (size_t i = 0; i < launch.arguments.size(); ++i)
        parameters += (i ? " " : "") + launch.arguments[i];
    ::ShellExecuteW(nullptr, L"open", file.c_str(), platform::win32::to_utf16(parameters).c_str(), nullptr,
                    SW_SHOW);
}

} // namespace kovel::services::updater
