#include "common/win32/process.hpp"
#include "common/win32/strings.hpp"
#include "common/win32/windows.hpp"
#include "services/updater/platform.hpp"

#include <optional>
#include <shellapi.h>

namespace kovel::services::updater {
namespace {

// GetTempPath2W (newer Windows 10 and 11) gives processes running as SYSTEM a folder of their own;
// where it is missing, GetTempPathW answers the same for everyone else.
using GetTempPath = DWORD(WINAPI*)(DWORD, wchar_t*);

GetTempPath temp_path_function() {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    FARPROC found = kernel ? ::GetProcAddress(kernel, "GetTempPath2W") : nullptr;
    return found ? reinterpret_cast<GetTempPath>(reinterpret_cast<void (*)()>(found)) : &::GetTempPathW;
}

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

Result<std::filesystem::path> current_executable() {
    auto file = win32::executable_file();
    if (!file)
        return file.error();
    return std::filesystem::path(*file);
}

std::vector<std::string> process_arguments() {
    std::vector<std::string> arguments;
    for (const auto& argument : win32::command_line_arguments())
        arguments.push_back(win32::to_utf8(argument));
    return arguments;
}

// Empty in the unlikely case that Windows cannot say.
std::filesystem::path temporary_folder() {
    wchar_t folder[MAX_PATH + 1];
    DWORD length = temp_path_function()(MAX_PATH + 1, folder);
    return length > 0 && length <= MAX_PATH ? std::filesystem::path(std::wstring(folder, length))
                                            : std::filesystem::path();
}

void start_installer(const InstallerLaunch& launch) {
    std::wstring file = launch.installer.wstring();
    if (launch.kind == InstallerKind::Package) {
        auto system_root = environment_variable(L"SYSTEMROOT");
        file = system_root ? *system_root + L"\\System32\\msiexec.exe" : L"msiexec.exe";
    }
    std::string parameters;
    for (size_t i = 0; i < launch.arguments.size(); ++i)
        parameters += (i ? " " : "") + launch.arguments[i];
    ::ShellExecuteW(nullptr, L"open", file.c_str(), win32::to_utf16(parameters).c_str(), nullptr, SW_SHOW);
}

} // namespace kovel::services::updater
