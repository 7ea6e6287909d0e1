/*
 * Runs the platform layer, the system facts and the installer launch against the real system.
 * Expected values come from a second source where there is one: environment variables for folders,
 * Winsock for the host name, CommandLineToArgvW for quoting. Tests that start other programs work
 * in a scratch folder, pass the report's path in an environment variable and read the report once
 * it appears. That variable has to be set before the start, because a child process receives its
 * environment when it is created.
 */
#include "platform/error.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "platform/random.hpp"
#include "platform/thread.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/process.hpp"
#include "platform/win32/strings.hpp"
#include "services/info/os_info.hpp"
#include "services/updater/target.hpp"
#include "test_support.hpp"
#include "tests/shared/files_cases.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <shellapi.h>
#include <sstream>
#include <vector>
#include <winsock2.h>

namespace kovel {
namespace {

using win32::testing::beside_this_program;
using win32::testing::run_to_end;
using win32::testing::ScopedEnvironment;
using win32::testing::ScratchFolder;
using win32::testing::wait_for_file;

// The buffer holds the longest value Windows allows, 32767 characters and the terminator, so the
// returned length is the length of the text. An unset variable gives length 0 and so an empty
// string.
std::wstring environment(const wchar_t* name) {
    wchar_t value[32768];
    DWORD length = ::GetEnvironmentVariableW(name, value, 32768);
    return std::wstring(value, length);
}

TEST(Folders, KnownFoldersAreTheUsersApplicationDataFolders) {
    // Windows also publishes both folders in the environment of each user's processes.
    auto roaming = platform::config_folder();
    ASSERT_TRUE(roaming) << roaming.error().message;
    EXPECT_EQ(roaming->wstring(), environment(L"APPDATA"));

    auto local = platform::data_folder();
    ASSERT_TRUE(local) << local.error().message;
    EXPECT_EQ(local->wstring(), environment(L"LOCALAPPDATA"));
    // Guards against both functions asking for the same folder.
    EXPECT_NE(*local, *roaming);

    auto cache = platform::cache_folder();
    ASSERT_TRUE(cache) << cache.error().message;
    // Cached files share the local data folder, so code that clears the cache must not remove that
    // folder whole.
    EXPECT_EQ(*cache, *local);
    auto runtime = platform::runtime_folder();
    ASSERT_FALSE(runtime);
    EXPECT_EQ(runtime.error().message, "there is no runtime folder on Windows");
}

TEST(Folders, HomeIsTheProfileAndFontsTheSystemsFonts) {
    auto home = platform::home_folder();
    ASSERT_TRUE(home) << home.error().message;
    EXPECT_EQ(home->wstring(), environment(L"USERPROFILE"));
    auto fonts = platform::fonts_folder();
    ASSERT_TRUE(fonts) << fonts.error().message;
    EXPECT_EQ(fonts->wstring(), environment(L"WINDIR") + L"\\Fonts");
    auto executables = platform::executables_folder();
    ASSERT_FALSE(executables);
    EXPECT_EQ(executables.error().message, "there is no folder for the user's own programs on Windows");
}

TEST(Folders, TemporaryFolderIsTheOneTheSystemReports) {
    // Has to be read before TMP is replaced below, or it would not show the system's own choice.
    const std::filesystem::path system_default = platform::temporary_folder();
    EXPECT_TRUE(std::filesystem::is_directory(system_default)) << system_default;

    // The system takes the folder from TMP first; the answer keeps its closing backslash.
    ScratchFolder folder(L"temporary");
    ScopedEnvironment tmp(L"TMP", folder.path().wstring());
    EXPECT_EQ(platform::temporary_folder().wstring(), folder.path().wstring() + L"\\");
}

TEST(Information, OsFactsDescribeWindows10OnX64) {
    const auto facts = services::info::os_facts();
    EXPECT_EQ(facts.eol, "\r\n");
    EXPECT_EQ(facts.os_type, "windows");
    EXPECT_EQ(facts.platform, "windows");
    EXPECT_EQ(facts.family, "windows");
    EXPECT_EQ(facts.arch, "x86_64");
    // The extension comes without its dot.
    EXPECT_EQ(facts.exe_extension, "exe");
    // The test prefix is set to Windows 10, whose major and minor version are 10 and 0.
    EXPECT_TRUE(std::regex_match(facts.version, std::regex(R"(10\.0\.[1-9][0-9]*)"))) << facts.version;
}

TEST(Information, HostNameIsTheDnsHostName) {
    WSADATA winsock;
    // gethostname fails until Winsock has been started in this process.
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &winsock), 0);
    char name[256] = {};
    ASSERT_EQ(::gethostname(name, sizeof name), 0);
    ::WSACleanup();
    // The DNS host name is the first label of the fully qualified name that Winsock may give.
    std::string expected(name);
    // Without a dot, find returns npos and substr keeps the whole name.
    expected = expected.substr(0, expected.find('.'));
    EXPECT_EQ(services::info::host_name(), std::optional<std::string>(expected));
}

// What the fake installer reported: the program file it ran as and its parameters.
struct InstallerReport {
    std::string program;
    std::string parameters;
};

// Starts the installer with the report variable set and splits what it wrote: the first line is
// the program file, the rest its parameters. If no report appears, both strings stay empty and the
// caller's comparisons fail.
InstallerReport launch_and_wait(const services::updater::InstallerLaunch& launch,
                                const std::filesystem::path& report) {
    ScopedEnvironment report_to(L"KOVEL_FAKE_INSTALLER_REPORT", report.wstring());
    services::updater::start_installer(launch);
    auto text = wait_for_file(report);
    if (!text)
        return {};
    auto line_break = text->find('\n');
    return {text->substr(0, line_break), text->substr(line_break + 1)};
}

TEST(InstallerLaunch, ExecutableInstallerReceivesTheBuiltArgumentsJoinedWithSpaces) {
    using namespace services::updater;
    ScratchFolder folder(L"exe installer");
    // The file name contains spaces, as does the folder, so a launch that cut the path at a space
    // would not start this copy.
    const auto installer = folder.path() / L"Kovel Connect-1.2.0-installer.exe";
    std::filesystem::copy_file(beside_this_program(L"fake_installer.exe"), installer);
    const std::vector<std::string> process_arguments{"--flag", "a b"}, installer_args{"/D=C:\\Kovel"};

    InstallerLaunch launch{InstallerKind::Executable, installer,
                           installer_arguments(InstallerKind::Executable, InstallMode::Passive, installer,
                                               process_arguments, installer_args)};
    auto report = launch_and_wait(launch, folder.path() / L"report.txt");

    EXPECT_EQ(report.program, platform::win32::to_utf8(installer.wstring()));
    // The passive mode's switches come first, then the process arguments after /ARGS, then the
    // installer's own arguments. They are joined without quotes, so "a b" arrives as a b.
    EXPECT_EQ(report.parameters, "/P /R /UPDATE /ARGS --flag a b /D=C:\\Kovel");
}

TEST(InstallerLaunch, PackageGoesToMsiexecInTheSystemFolder) {
    using namespace services::updater;
    // A system folder of our own, whose msiexec is the fake installer.
    ScratchFolder system_root(L"system root");
    std::filesystem::create_directory(system_root.path() / L"System32");
    const auto msiexec = system_root.path() / L"System32" / L"msiexec.exe";
    std::filesystem::copy_file(beside_this_program(L"fake_installer.exe"), msiexec);
    // The launch must look for msiexec under this root, and the program path in the report proves
    // that it did.
    ScopedEnvironment root(L"SYSTEMROOT", system_root.path().wstring());

    const auto package = system_root.path() / L"Kovel Connect-1.2.0-installer.msi";
    const std::vector<std::string> process_arguments{"--flag", "a b"};
    InstallerLaunch launch{
        InstallerKind::Package, package,
        installer_arguments(InstallerKind::Package, InstallMode::Quiet, package, process_arguments, {})};
    auto report = launch_and_wait(launch, system_root.path() / L"report.txt");

    EXPECT_EQ(report.program, platform::win32::to_utf8(msiexec.wstring()));
    // The package path is quoted because it contains spaces. LAUNCHAPPARGS is quoted twice over:
    // the argument a b first becomes "a b", then the whole value is put in quotes and each inner
    // quote is doubled, which gives "--flag ""a b""".
    EXPECT_EQ(report.parameters,
              "/i \"" + platform::win32::to_utf8(package.wstring()) +
                  "\" /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--flag \"\"a b\"\"\"");
}

TEST(ProcessFacts, ExecutableAndArgumentsOfThisProcess) {
    auto executable = platform::executable_file();
    ASSERT_TRUE(executable) << executable.error().message;
    EXPECT_EQ(executable->filename(), L"win32_platform_tests.exe");
    EXPECT_TRUE(executable->is_absolute());

    // ctest starts each test with its filter as an argument.
    auto arguments = platform::process_arguments();
    ASSERT_GE(arguments.size(), 2u);
    EXPECT_TRUE(arguments[0].ends_with("win32_platform_tests.exe")) << arguments[0];
    EXPECT_NE(std::find(arguments.begin(), arguments.end(),
                        "--gtest_filter=ProcessFacts.ExecutableAndArgumentsOfThisProcess"),
              arguments.end());
}

// Builds a command line from each argument and lets Windows split it again. The argument stands
// second because the program name is split by simpler rules, and "next" follows it to show where
// it ended. In a quoted argument such as end with space\, the last backslash must be doubled;
// otherwise it would escape the closing quote and "next" would be drawn into the argument.
TEST(ProcessFacts, QuotedArgumentsReadBackUnchanged) {
    for (std::wstring argument : {L"", L"plain", L"with space", L"tab\there", L"quote\"d", L"end\\",
                                  L"end with space\\", L"two\\\\\"quoted", L"\\\\server\\share", L"grüße"}) {
        std::wstring command_line =
            L"program.exe " + platform::win32::command_line_argument(argument) + L" next";
        int count = 0;
        wchar_t** parsed = ::CommandLineToArgvW(command_line.c_str(), &count);
        ASSERT_NE(parsed, nullptr);
        // Copies the strings before LocalFree, which releases the pointers and the text together.
        std::vector<std::wstring> read(parsed, parsed + count);
        ::LocalFree(parsed);
        EXPECT_EQ(read, (std::vector<std::wstring>{L"program.exe", argument, L"next"})) << command_line;
    }
}

// The probe reports its arguments in one file and, once started again, in a second one. The equal
// contents show that restarting neither loses nor requotes an argument.
TEST(ProcessFacts, RestartStartsTheProgramAgainWithTheArgumentsItWasStartedWith) {
    ScratchFolder folder(L"restart");
    const auto report = folder.path() / L"arguments";
    ScopedEnvironment report_variable(L"KOVEL_RELAUNCH_REPORT", report.wstring());
    std::wstring command_line = L"\"" + beside_this_program(L"relaunch_probe.exe").wstring() +
                                LR"(" plain "with space" "quote\"d" trailing\ "" "ends in\\")";
    // This waits for the first run only; the second is a process of its own, so its report is
    // awaited separately.
    EXPECT_EQ(run_to_end(command_line), 0u);

    auto first = wait_for_file(report.wstring() + L".first");
    auto second = wait_for_file(report.wstring() + L".second");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, "plain\nwith space\nquote\"d\ntrailing\\\n\nends in\\");
    EXPECT_EQ(*second, *first);
}

std::string read_text(const std::filesystem::path& file) {
    // Binary mode keeps line endings as they are on disk; text mode would turn "\r\n" into "\n".
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::filesystem::path> entries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        found.push_back(entry.path());
    // The directory iterator promises no order, so the list is sorted to be comparable.
    std::sort(found.begin(), found.end());
    return found;
}

TEST(ReplaceFile, ReplacesWholeAndLeavesTheOldContentAndNoNewFileOnFailure) {
    ScratchFolder folder(L"replace");
    const auto file = folder.path() / L"state.json";
    ASSERT_TRUE(platform::replace_file(file, "first"));
    ASSERT_TRUE(platform::replace_file(file, std::string(100000, 'x')));
    EXPECT_EQ(read_text(file), std::string(100000, 'x'));
    // Finding only the target shows that nothing used while writing remains in the folder.
    EXPECT_EQ(entries(folder.path()), std::vector<std::filesystem::path>{file});

    // A file that another program holds open without sharing cannot be replaced.
    platform::win32::Handle held(
        ::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    auto replaced = platform::replace_file(file, "new");
    ASSERT_FALSE(replaced);
    // rfind with position 0 tests for a prefix. The reason after the colon comes from the system
    // and is left open.
    EXPECT_EQ(replaced.error().message.rfind(
                  "could not replace " + platform::win32::to_utf8(file.wstring()) + ": ", 0),
              0u)
        << replaced.error().message;
    // The handle shares nothing, so read_text could not open the file while it is held.
    held.reset();
    EXPECT_EQ(read_text(file), std::string(100000, 'x'));
    EXPECT_EQ(entries(folder.path()), std::vector<std::filesystem::path>{file});

    // With the parent folder missing, the call already fails at creating its new file, an earlier
    // step with its own message.
    auto nowhere = platform::replace_file(folder.path() / L"missing" / L"file", "new");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().message.rfind("could not create a file in ", 0), 0u) << nowhere.error().message;
}

// GetHandleInformation succeeds only for an open handle, so it serves to tell whether the owner
// has closed the event.
TEST(Handle, ClosesWhatItOwnsAndHandsItOver) {
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD flags = 0;
    {
        platform::win32::Handle owner(event);
        platform::win32::Handle moved(std::move(owner));
        EXPECT_FALSE(owner); // the source holds nothing
        // Moving must not close the event; it closes once, when the new owner leaves the scope.
        EXPECT_TRUE(::GetHandleInformation(event, &flags));
    }
    EXPECT_FALSE(::GetHandleInformation(event, &flags));
    // CreateFileW reports failure with INVALID_HANDLE_VALUE rather than null, so the wrapper has
    // to treat that value as empty too.
    EXPECT_FALSE(platform::win32::Handle(INVALID_HANDLE_VALUE));

    HANDLE kept = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        platform::win32::Handle owner(kept);
        // After release the wrapper no longer closes the event, so the test closes it itself.
        EXPECT_EQ(owner.release(), kept);
    }
    EXPECT_TRUE(::GetHandleInformation(kept, &flags));
    ::CloseHandle(kept);
}

// Each buffer is 1 MiB, so a given byte value is expected about 4096 times (1048576 / 256). A
// missing value, or two equal buffers, is practically impossible with random data.
TEST(Random, FillsLargeBuffersWithFreshBytes) {
    std::vector<std::uint8_t> first(1 << 20), second(1 << 20);
    ASSERT_TRUE(platform::fill_random(first));
    ASSERT_TRUE(platform::fill_random(second));
    EXPECT_NE(first, second);
    std::array<bool, 256> seen{};
    for (std::uint8_t byte : first)
        seen[byte] = true;
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }));
}

TEST(Thread, WorkRunsOnAnotherThreadWithTheStackAskedForAndIsWaitedFor) {
    const DWORD caller = ::GetCurrentThreadId();
    // Starts out equal to the caller's id, so the test also fails if the work never runs.
    DWORD worker = caller;
    ULONG_PTR low = 0, high = 0;
    // The work writes to this function's locals by reference, and they are read right after the
    // call. That holds only because the call returns after the work has ended.
    auto ran = platform::run_on_own_stack(8 * 1024 * 1024, "create-context", [&] {
        worker = ::GetCurrentThreadId();
        ::GetCurrentThreadStackLimits(&low, &high);
    });
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_NE(worker, caller);
    // The limits span the whole reserved stack. It may be larger than the 8 MiB asked for, since
    // the system rounds the size up.
    EXPECT_GE(high - low, 8u * 1024 * 1024);
}

} // namespace
} // namespace kovel
