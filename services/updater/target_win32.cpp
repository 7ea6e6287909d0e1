#include "platform/win32/strings.hpp"
#include "platform/win32/windows.hpp"
#include "services/updater/target.hpp"

#include <cstdio>
#include <optional>
#include <shellapi.h>

namespace kovel::services::updater {
namespace {

std::optional<std::wstring> environment_variable(const wchar_t* name) {
    DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0); // 0 when not set, else with the NUL
    while (size > 0) {
        std::wstring value(size, L'\0');
        DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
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
    // ShellExecuteW, not CreateProcessW: an installer that asks for an administrator gets the prompt. The
    // process ends next either way: a failure is only told on standard error.
    const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(
        nullptr, L"open", file.c_str(), platform::win32::to_utf16(parameters).c_str(), nullptr, SW_SHOW));
    if (result <= 32)
        std::fprintf(stderr, "Kovel Connect: the installer could not be started (code %lld)\n",
                     static_cast<long long>(result));
}

} // namespace kovel::services::updater
