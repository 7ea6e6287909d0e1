// The program itself under Wine: it starts, takes the single-instance mutex, writes its start-at-login
// value, opens its window, and, once the window is closed, writes its window state and ends.
#include "platform/folders.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/strings.hpp"
#include "registry_helpers.hpp"
#include "standin_registration.hpp"
#include "test_support.hpp"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace kovel {
namespace {

using win32::testing::beside_this_program;
using win32::testing::eventually;
using win32::testing::read_value;

constexpr wchar_t kMutex[] = L"com.kovelconnect.desktop-app-sim";
constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kWindowClass[] = L"com.kovelconnect.desktop-app-window";

bool mutex_exists() {
    platform::win32::Handle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, kMutex));
    return static_cast<bool>(mutex);
}

std::wstring registry_text(const win32::testing::RegistryValue& value) {
    std::wstring text(value.data.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), value.data.data(), text.size() * sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return text;
}

TEST(Program, StartsTakesItsPlacesAndEndsCleanlyWhenItsWindowCloses) {
    const auto program = std::filesystem::weakly_canonical(beside_this_program(L"..\\..\\kovel-connect.exe"));
    const auto state_file =
        *platform::config_folder() / L"com.kovelconnect.desktop-app" / L".window-state.json";
    std::filesystem::remove(state_file);
    HKEY run = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &run) == ERROR_SUCCESS) {
        ::RegDeleteValueW(run, L"Kovel Connect");
        ::RegCloseKey(run);
    }
    ASSERT_FALSE(mutex_exists());

    // The program starts only with a web view runtime: the stand-in, which plays no page here.
    win32::testing::ScratchFolder runtime(L"runtime");
    win32::testing::RuntimeRegistration registration(win32::testing::install_standin(runtime.path()));

    std::wstring command_line = L"\"" + program.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &started))
        << program;
    platform::win32::Handle process(started.hProcess), thread(started.hThread);
    // A failed test leaves no program behind to hold the mutex or ctest's output.
    struct EndsTheProgram {
        HANDLE process;
        ~EndsTheProgram() {
            if (::WaitForSingleObject(process, 0) == WAIT_TIMEOUT)
                ::TerminateProcess(process, 1);
        }
    } ends_the_program{process.get()};

    ASSERT_TRUE(eventually(mutex_exists));
    ASSERT_TRUE(eventually([] { return read_value(kRunKey, L"Kovel Connect").has_value(); }));
    // The value names the program, unquoted, followed by one space.
    EXPECT_EQ(registry_text(*read_value(kRunKey, L"Kovel Connect")), program.wstring() + L" ");
    HWND window = nullptr;
    ASSERT_TRUE(
        eventually([&] { return (window = ::FindWindowW(kWindowClass, L"Kovel Connect")) != nullptr; }));
    ASSERT_TRUE(eventually([&] { return ::IsWindowVisible(window) && ::IsZoomed(window); }));
    // Nothing is written before the window closes.
    EXPECT_FALSE(std::filesystem::exists(state_file));

    ASSERT_TRUE(::PostMessageW(window, WM_CLOSE, 0, 0));
    ASSERT_EQ(::WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    ASSERT_TRUE(::GetExitCodeProcess(process.get(), &code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(mutex_exists());

    // The main window opened maximised at its configured size, which is what it returns to.
    auto text = win32::testing::wait_for_file(state_file, std::chrono::milliseconds(0));
    ASSERT_TRUE(text) << state_file;
    auto states = nlohmann::json::parse(*text, nullptr, false);
    ASSERT_TRUE(states.is_object()) << *text;
    ASSERT_TRUE(states.contains("main")) << *text;
    const auto& main = states["main"];
    EXPECT_EQ(main.value("width", 0), 800) << *text;
    EXPECT_EQ(main.value("height", 0), 600) << *text;
    EXPECT_EQ(main.value("maximized", false), true) << *text;
    EXPECT_EQ(main.value("visible", false), true) << *text;
    // Replaced whole: no temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(state_file.parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

} // namespace
} // namespace kovel
