/*
 * Starts the running executable again as a separate process, with its arguments quoted one by one
 * into a single command line. It does not wait for the new process.
 */
#include "platform/process.hpp"
#include "platform/win32/process.hpp"
#include "platform/win32/windows.hpp"
#include "services/info/info.hpp"

namespace kovel::services::info {

bool relaunch() {
    auto executable = platform::executable_file();
    if (!executable)
        return false;
    // The program again, with the arguments it was started with after the program path.
    std::wstring command_line = platform::win32::command_line_argument(executable->wstring());
    const auto started_with = platform::win32::command_line_arguments();
    // Starts at 1 because entry 0 is the old program path, already replaced by `executable`.
    for (size_t i = 1; i < started_with.size(); ++i)
        command_line += L" " + platform::win32::command_line_argument(started_with[i]);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write to the command line, so it gets the string's own buffer. Closing
    // the two handles afterwards does not end the new process.
    if (!::CreateProcessW(executable->c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &process))
        return false;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

} // namespace kovel::services::info
