// Stands in for the program when it restarts. The first run writes its arguments (after the program
// path, one per line, UTF-8) to "<report>.first" and starts itself again; the second run writes them to
// "<report>.second". KOVEL_RELAUNCH_REPORT names the report.
#include "platform/win32/process.hpp"
#include "platform/win32/strings.hpp"
#include "platform/win32/windows.hpp"
#include "services/info/info.hpp"

#include <fstream>
#include <string>

int main() {
    wchar_t report[MAX_PATH];
    if (!::GetEnvironmentVariableW(L"KOVEL_RELAUNCH_REPORT", report, MAX_PATH))
        return 2;
    const bool restarted = ::GetEnvironmentVariableW(L"KOVEL_RELAUNCHED", nullptr, 0) > 0;
    const std::wstring file = std::wstring(report) + (restarted ? L".second" : L".first");
    // Written aside and renamed, so that the test never reads half a report.
    {
        std::ofstream out((file + L".partial").c_str(), std::ios::binary);
        const auto arguments = kovel::platform::win32::command_line_arguments();
        for (size_t i = 1; i < arguments.size(); ++i)
            out << (i > 1 ? "\n" : "") << kovel::platform::win32::to_utf8(arguments[i]);
    }
    if (!::MoveFileExW((file + L".partial").c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING))
        return 3;
    if (restarted)
        return 0;
    ::SetEnvironmentVariableW(L"KOVEL_RELAUNCHED", L"1");
    return kovel::services::info::relaunch() ? 0 : 1;
}
