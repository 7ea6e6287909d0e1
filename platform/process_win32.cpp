/*
 * Gets the executable's path and arguments from Windows and starts programs with CreateProcessW.
 * Windows passes a program one command line rather than an array, so each word is quoted by
 * command_line_argument and the words are joined with spaces. Arguments are UTF-8 for callers and
 * UTF-16 in the system calls.
 */
#include "platform/error.hpp"
#include "platform/process.hpp"
#include "platform/win32/process.hpp"
#include "platform/win32/strings.hpp"
#include "platform/win32/windows.hpp"

namespace kovel::platform {

Result<std::filesystem::path> executable_file() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return last_os_error();
        // A path that does not fit is cut and its length comes back equal to the buffer's size, so
        // only a smaller length is complete. The buffer grows from 260 characters to 520, then
        // 1040.
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path);
        }
        path.resize(path.size() * 2); // cut off: try a larger buffer
    }
}

std::vector<std::string> process_arguments() {
    std::vector<std::string> arguments;
    for (const auto& argument : win32::command_line_arguments())
        arguments.push_back(win32::to_utf8(argument));
    return arguments;
}

Result<void> start_program(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::wstring command_line = win32::command_line_argument(program.wstring());
    for (const auto& argument : arguments)
        command_line += L" " + win32::command_line_argument(win32::to_utf16(argument));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Without a folder, the program is found by the command line's first word, as Windows searches.
    if (!::CreateProcessW(program.has_parent_path() ? program.c_str() : nullptr, command_line.data(), nullptr,
                          nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return last_os_error();
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return {};
}

} // namespace kovel::platform
