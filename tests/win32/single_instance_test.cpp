/*
 * Tests claim_instance with this process as the running instance; the later launch is
 * handoff_sender.exe, a WM_COPYDATA sent by hand or a second claim. Names made for each test tie
 * the sides together, and the sender gets the mutex name through an environment variable. The
 * window belongs to the test's thread, so a handoff from another process gets through only while
 * that thread takes messages. The sender's exit code tells how its launch went.
 */
#include "platform/win32/strings.hpp"
#include "services/single_instance/instance_guard.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace kovel::services::single_instance {
namespace {

using win32::testing::beside_this_program;
using win32::testing::ScratchFolder;

constexpr ULONG_PTR kHandoffTag = 1542;

// Names of our own per test process, so that nothing else answers.
struct InstanceNames {
    // Must stay the first member, as the others are built from it in order of declaration. It
    // needs a running test, since current_test_info() is null outside one. In process 1234 a test
    // named T gets the mutex com.kovelconnect.test-1234-T-sim.
    std::string stem = "com.kovelconnect.test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string mutex = stem + "-sim";
    std::wstring window_class = platform::win32::to_utf16(stem + "-sic");
    std::wstring window_title = platform::win32::to_utf16(stem + "-siw");
};

// Opens rather than creates, so that asking does not make the mutex, and closes the handle because
// an open one would keep it alive.
bool mutex_exists(const std::string& name) {
    HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, platform::win32::to_utf16(name).c_str());
    if (mutex)
        ::CloseHandle(mutex);
    return mutex != nullptr;
}

// Dispatches this thread's messages (sent ones included) until the process ends; its exit code, or
// nothing on time-out.
std::optional<DWORD> pump_messages_until_exit(HANDLE process, DWORD patience_ms = 20000) {
    const ULONGLONG deadline = ::GetTickCount64() + patience_ms;
    for (;;) {
        MSG message;
        // The queue is emptied before each wait, because MsgWaitForMultipleObjects wakes only for
        // input that is new since the last look. Messages sent by another process are delivered
        // inside PeekMessageW and are not returned by it.
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&message);
        ULONGLONG now = ::GetTickCount64();
        if (now >= deadline)
            return std::nullopt;
        DWORD woke =
            ::MsgWaitForMultipleObjects(1, &process, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
        // WAIT_OBJECT_0 is the process; input gives the value after it and, like a time-out, goes
        // round the loop again.
        if (woke == WAIT_OBJECT_0) {
            DWORD code = 0;
            ::GetExitCodeProcess(process, &code);
            return code;
        }
    }
}

// Starts handoff_sender.exe with `arguments` (already quoted as a command line) in `directory`.
PROCESS_INFORMATION start_sender(const InstanceNames& names, const std::wstring& arguments,
                                 const std::filesystem::path& directory) {
    ::SetEnvironmentVariableW(L"KOVEL_TEST_INSTANCE", platform::win32::to_utf16(names.mutex).c_str());
    // Kept in a variable because CreateProcessW may write into the command line it is given.
    std::wstring command_line =
        L"\"" + beside_this_program(L"handoff_sender.exe").wstring() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    EXPECT_TRUE(::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 directory.c_str(), &startup, &process));
    return process;
}

TEST(InstanceGuard, LaterLaunchHandsItsDirectoryAndArgumentsToTheFirstAndExitsWithZero) {
    InstanceNames names;
    std::vector<Handoff> received;
    // The callback holds a copy, so the count falls back to one when the callback is destroyed.
    auto callback_alive = std::make_shared<int>(0);
    // Tasks run on the spot instead of being queued, so `received` is filled while the handoff
    // message is being handled.
    Claim first = claim_instance(
        names.mutex, "", [](std::function<void()> task) { task(); },
        [&received, callback_alive](Handoff handoff) { received.push_back(std::move(handoff)); });
    ASSERT_EQ(first.outcome, Claim::Outcome::FirstInstance);
    ASSERT_TRUE(mutex_exists(names.mutex));
    HWND window = ::FindWindowW(names.window_class.c_str(), names.window_title.c_str());
    ASSERT_NE(window, nullptr);
    // The system keeps WS_CLIPSIBLINGS on every top-level window.
    EXPECT_EQ(::GetWindowLongPtrW(window, GWL_STYLE) & ~LONG_PTR{WS_CLIPSIBLINGS},
              static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
    EXPECT_EQ(::GetWindowLongPtrW(window, GWL_EXSTYLE), 0x080800A0);

    ScratchFolder directory(L"later launch");
    // Four arguments follow the program path, but c|d arrives as two, so five are expected after
    // it; the empty one at the end must survive.
    PROCESS_INFORMATION sender = start_sender(names, L"--x \"a b\" c|d \"\"", directory.path());
    auto exit_code = pump_messages_until_exit(sender.hProcess);
    ::CloseHandle(sender.hThread);
    ::CloseHandle(sender.hProcess);
    ASSERT_TRUE(exit_code) << "the later launch did not end";
    EXPECT_EQ(*exit_code, 0u);

    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].working_directory, platform::win32::to_utf8(directory.path().wstring()));
    // The program path as it was given, then the arguments; a "|" inside one splits it.
    EXPECT_EQ(received[0].arguments,
              (std::vector<std::string>{
                  platform::win32::to_utf8(beside_this_program(L"handoff_sender.exe").wstring()), "--x",
                  "a b", "c", "d", ""}));

    // The exit hook: mutex released and closed, window destroyed and its record (with the callback) freed.
    first.guard.reset();
    EXPECT_FALSE(mutex_exists(names.mutex));
    EXPECT_EQ(::FindWindowW(names.window_class.c_str(), names.window_title.c_str()), nullptr);
    EXPECT_EQ(callback_alive.use_count(), 1);

    // So a launch after that becomes the first instance.
    PROCESS_INFORMATION next = start_sender(names, L"", directory.path());
    // The sender ends with 4 when it became the first instance itself, against 0 for a handoff. A
    // time-out gives an empty optional and fails too.
    EXPECT_EQ(pump_messages_until_exit(next.hProcess), std::optional<DWORD>(4));
    ::CloseHandle(next.hThread);
    ::CloseHandle(next.hProcess);
}

TEST(InstanceGuard, LaterLaunchGivesUpOnARunningInstanceThatDoesNotAnswer) {
    InstanceNames names;
    Claim first = claim_instance(
        names.mutex, "", [](std::function<void()> task) { task(); }, [](Handoff) {});
    ASSERT_EQ(first.outcome, Claim::Outcome::FirstInstance);

    // This thread takes no message while it waits, as a running instance whose UI thread is stuck.
    ScratchFolder directory(L"unanswered launch");
    PROCESS_INFORMATION sender = start_sender(names, L"--x", directory.path());
    // Unlike pump_messages_until_exit, this wait delivers no sent messages, so the sender gets no
    // answer.
    const DWORD waited = ::WaitForSingleObject(sender.hProcess, 20000);
    DWORD code = 0;
    ::GetExitCodeProcess(sender.hProcess, &code);
    // A sender still running is ended so that it does not outlive the test, which the ASSERT below
    // then fails.
    if (waited != WAIT_OBJECT_0)
        ::TerminateProcess(sender.hProcess, 1);
    ::CloseHandle(sender.hThread);
    ::CloseHandle(sender.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the later launch waited for the running instance for ever";
    EXPECT_EQ(code, 5u) << "the later launch did not give up with a failure";
}

TEST(InstanceGuard, WindowAnswersEveryCopyDataWithOneAndReceivesOnlyTheHandoffTag) {
    InstanceNames names;
    std::vector<Handoff> received;
    Claim first = claim_instance(
        names.mutex, "", [](std::function<void()> task) { task(); },
        [&received](Handoff handoff) { received.push_back(std::move(handoff)); });
    ASSERT_EQ(first.outcome, Claim::Outcome::FirstInstance);
    HWND window = ::FindWindowW(names.window_class.c_str(), names.window_title.c_str());
    ASSERT_NE(window, nullptr);

    // These seven bytes are C:\w|a| and split into the folder, a and an empty last argument. The
    // bc after them would show up if the given length were ignored.
    char payload[] = "C:\\w|a|bc"; // only the first 7 bytes are sent as the payload
    COPYDATASTRUCT other{kHandoffTag + 1, 7, payload};
    // The window belongs to this thread, so SendMessageW calls its procedure directly and nothing
    // needs pumping.
    EXPECT_EQ(::SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&other)), 1);
    EXPECT_TRUE(received.empty());

    COPYDATASTRUCT handoff{kHandoffTag, 7, payload};
    EXPECT_EQ(::SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&handoff)), 1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].working_directory, "C:\\w");
    EXPECT_EQ(received[0].arguments, (std::vector<std::string>{"a", ""}));
}

TEST(InstanceGuard, RunningInstanceWithoutWindowLeavesTheLaterLaunchUnguarded) {
    InstanceNames names;
    // Stands for a running instance that holds the mutex but has no window to hand anything over
    // to.
    HANDLE running = ::CreateMutexW(nullptr, TRUE, platform::win32::to_utf16(names.mutex).c_str());
    ASSERT_NE(running, nullptr);

    bool called = false;
    Claim claim = claim_instance(
        names.mutex, "x|y", [](std::function<void()> task) { task(); },
        [&called](Handoff) { called = true; });
    EXPECT_EQ(claim.outcome, Claim::Outcome::Unguarded);
    EXPECT_EQ(claim.guard, nullptr);
    EXPECT_EQ(::FindWindowW(names.window_class.c_str(), names.window_title.c_str()), nullptr);
    EXPECT_FALSE(called);
    ::CloseHandle(running);
}

} // namespace
} // namespace kovel::services::single_instance
