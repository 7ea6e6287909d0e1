#include "engine/browser_process.hpp"

#include "com_object.hpp"
#include "platform/win32/process.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace kovel::standin::engine {
namespace {

// This process's id on the Unix side, asked of the kernel itself (getpid is system call 39 on x86-64
// Linux): Windows has no call for it, and a file such as /proc/self is opened by Wine's server, so it names
// the server, which outlives the program by seconds.
long unix_process_id() {
    long id = 0;
    asm volatile("syscall" : "=a"(id) : "a"(39L) : "rcx", "r11", "memory");
    return id;
}

// The browser arguments the host gave the environment, one by one.
std::vector<std::wstring> split_arguments(const std::wstring& command_line) {
    std::vector<std::wstring> arguments;
    std::wistringstream words(command_line);
    for (std::wstring word; words >> word;)
        arguments.push_back(word);
    return arguments;
}

} // namespace

std::string unix_path(const std::wstring& windows_path) {
    using Convert = char*(__cdecl*)(LPCWSTR);
    auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert)
        return {};
    char* converted = convert(windows_path.c_str());
    if (!converted)
        return {};
    std::string path = converted;
    ::HeapFree(::GetProcessHeap(), 0, converted);
    return path;
}

bool start_browser(const BrowserLaunch& launch, BrowserEndpoint& endpoint, std::string& error) {
    std::error_code ignored;
    std::filesystem::create_directories(launch.user_data_folder, ignored);
    const std::filesystem::path port_file =
        std::filesystem::path(launch.user_data_folder) / L"DevToolsActivePort";
    std::filesystem::remove(port_file, ignored);
    const std::string profile = unix_path(launch.user_data_folder);
    const std::wstring log_file = (std::filesystem::path(launch.user_data_folder) / L"engine.log").wstring();
    if (profile.empty() || unix_process_id() <= 0) {
        error = "no Unix path for the user data folder, or no Unix id of this process (is this Wine?)";
        return false;
    }

    // The shell starts the browser beside it and ends it once this process is gone, however it ended. Wine
    // gives a Unix program neither a pipe of ours as standard input (it gets /dev/null) nor this process as
    // its parent (it is detached), so the shell watches this process by its Unix id. A browser of an earlier
    // run that still holds the profile (its lock names its process) is let finish first, for up to 20 s:
    // a second browser on a held profile would hand its pages to the first and end.
    std::vector<std::wstring> arguments = {
        L"-c",
        L"watched=$1 log=$2 lock=$3; shift 3; tries=200; "
        L"while holder=$(readlink \"$lock\") && kill -0 \"${holder##*-}\" 2>/dev/null && "
        L"[ $tries -gt 0 ]; do tries=$((tries - 1)); sleep 0.1; done; "
        L"[ -n \"$holder\" ] && echo \"the profile was held by $holder; waited $((200 - tries)) tenths of a "
        L"second\" >>\"$log\"; "
        L"\"$@\" >>\"$log\" 2>&1 & "
        L"while kill -0 \"$watched\" 2>/dev/null; do sleep 0.5; done; kill $!",
        L"sh", utf16(std::to_string(unix_process_id())), utf16(unix_path(log_file)),
        utf16(profile + "/SingletonLock"), launch.executable, L"--headless=new", L"--no-sandbox",
        L"--remote-debugging-port=0", L"--user-data-dir=" + utf16(profile),
        // No calls home: the machine's network is closed and they would only fail.
        L"--no-first-run", L"--disable-background-networking", L"--disable-component-update",
        L"--disable-sync", L"--disable-default-apps", L"--disable-breakpad", L"--password-store=basic"};
    if (!launch.language.empty()) {
        arguments.push_back(L"--lang=" + utf16(launch.language));
        arguments.push_back(L"--accept-lang=" + utf16(launch.language));
    }
    for (auto& argument : split_arguments(launch.arguments))
        arguments.push_back(std::move(argument));
    arguments.push_back(L"about:blank");
    std::wstring command_line = L"/bin/sh";
    for (const auto& argument : arguments)
        command_line += L" " + platform::win32::command_line_argument(argument);

    // The browser's own messages go to a log in its profile, not into the program's output; each start adds
    // its command, then what the browser said.
    std::ofstream(std::filesystem::path(log_file), std::ios::binary | std::ios::app)
        << utf8(command_line) << "\n";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                          nullptr, &startup, &process);
    if (!started) {
        error = "the browser did not start (" + std::to_string(::GetLastError()) + ")";
        return false;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);

    // The browser writes its port and its endpoint's path once it listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(port_file);
        std::string path;
        if (in >> endpoint.port >> path && path.rfind("/devtools/browser/", 0) == 0) {
            endpoint.path = path;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error = "the browser wrote no DevTools port within 30 s (see engine.log in its profile)";
    return false;
}

} // namespace kovel::standin::engine
