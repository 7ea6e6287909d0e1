// Stands in for kovel-connect.exe inside the installer tests' installers (the real program needs the
// WebView2 runtime, which Wine lacks). Like the program it holds the single-instance mutex while it runs.
// It writes its version (KOVEL_STANDIN_VERSION), a line break and its parameters (the command line after
// the program) to the file that KOVEL_STANDIN_REPORT names, then runs until the event that
// KOVEL_STANDIN_END_EVENT names is set, when there is one.
#include "platform/win32/strings.hpp"
#include "platform/win32/windows.hpp"

#include <fstream>
#include <string>

namespace {

std::wstring environment(const wchar_t* name) {
    wchar_t value[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

} // namespace

int main() {
    HANDLE mutex = ::CreateMutexW(nullptr, TRUE, L"com.kovelconnect.desktop-app-sim");

    std::wstring_view parameters = ::GetCommandLineW();
    // The program part, by the rule the system itself uses for it: quoted, or up to the first blank.
    if (parameters.starts_with(L'"')) {
        const size_t close = parameters.find(L'"', 1);
        parameters.remove_prefix(close == std::wstring_view::npos ? parameters.size() : close + 1);
    } else {
        parameters.remove_prefix(std::min(parameters.find_first_of(L" \t"), parameters.size()));
    }
    while (!parameters.empty() && (parameters.front() == L' ' || parameters.front() == L'\t'))
        parameters.remove_prefix(1);

    const std::wstring report = environment(L"KOVEL_STANDIN_REPORT");
    if (report.empty())
        return 2;
    // Written aside and renamed, so that the test never reads half a report.
    const std::wstring partial = report + L".partial";
    {
        std::ofstream out(partial.c_str(), std::ios::binary);
        out << KOVEL_STANDIN_VERSION << '\n' << kovel::platform::win32::to_utf8(parameters);
    }
    if (!::MoveFileExW(partial.c_str(), report.c_str(), MOVEFILE_REPLACE_EXISTING))
        return 3;

    if (const std::wstring end = environment(L"KOVEL_STANDIN_END_EVENT"); !end.empty()) {
        if (HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, end.c_str())) {
            ::WaitForSingleObject(event, 120000);
            ::CloseHandle(event);
        }
    }
    if (mutex) {
        ::ReleaseMutex(mutex);
        ::CloseHandle(mutex);
    }
    return 0;
}
