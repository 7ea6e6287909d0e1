// Stands in for an installer: writes the program file it runs as, a line break, and its parameters (the
// command line after the program) as UTF-8 to the file that KOVEL_FAKE_INSTALLER_REPORT names.
#include "platform/process.hpp"
#include "platform/win32/strings.hpp"
#include "platform/win32/windows.hpp"

#include <fstream>
#include <string>

int main() {
    std::wstring_view rest = ::GetCommandLineW();
    // The program part, by the rule the system itself uses for it: quoted, or up to the first blank.
    if (rest.starts_with(L'"')) {
        size_t close = rest.find(L'"', 1);
        rest.remove_prefix(close == std::wstring_view::npos ? rest.size() : close + 1);
    } else {
        rest.remove_prefix(std::min(rest.find_first_of(L" \t"), rest.size()));
    }
    while (!rest.empty() && (rest.front() == L' ' || rest.front() == L'\t'))
        rest.remove_prefix(1);

    wchar_t report[MAX_PATH];
    if (!::GetEnvironmentVariableW(L"KOVEL_FAKE_INSTALLER_REPORT", report, MAX_PATH))
        return 2;
    // Written aside and renamed, so that the test never reads half a report.
    const std::wstring partial = std::wstring(report) + L".partial";
    {
        std::ofstream out(partial.c_str(), std::ios::binary);
        out << kovel::platform::win32::to_utf8(kovel::platform::executable_file()->wstring()) << '\n'
            << kovel::platform::win32::to_utf8(rest);
    }
    return ::MoveFileExW(partial.c_str(), report, MOVEFILE_REPLACE_EXISTING) ? 0 : 3;
}
