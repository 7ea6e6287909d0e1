/*
 * Exercises the platform layer against the real system: environment variables, files, descriptors,
 * threads and child processes. Tests that change process-wide state keep it contained: variables
 * are set through ScopedEnvironment inside a block, files go in a TempFolder, and the file-size
 * limit is lowered only in the process that EXPECT_EXIT starts. Failures are checked by their full
 * message where the wording is fixed, so the texts here are part of the contract. Small helpers
 * turn results, file contents and folder listings into values that compare in one step.
 */
#include "platform/error.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/linux/child_program.hpp"
#include "platform/linux/descriptor.hpp"
#include "platform/process.hpp"
#include "platform/random.hpp"
#include "platform/thread.hpp"
#include "tests/shared/files_cases.hpp"
#include "tests/unit/scoped_environment.hpp"
#include "tests/unit/temp_folder.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <pthread.h>
#include <pwd.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace kovel::platform {
namespace {

namespace fs = std::filesystem;

using testing::ScopedEnvironment;

// Asks the account database and not HOME, so the answer stays the same while the tests change
// HOME. Returns an empty string when there is no entry or no folder in it.
std::string account_home() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// Gives a path or an error as one string, so an unexpected failure shows its message in the
// comparison instead of needing a check of its own.
std::string describe(const Result<fs::path>& folder) {
    return folder ? folder->string() : "error: " + folder.error().message;
}

// Each base folder: its variable when absolute, else its place in $HOME when that is absolute, else in
// the account's home folder. Relative and empty values count as unset.
TEST(Folders, BaseFoldersFollowTheirVariableThenHomeThenTheAccount) {
    // With an empty account home the "<home>" cases would expect paths such as "/.config" and
    // report misleading failures.
    ASSERT_FALSE(account_home().empty());
    struct Kind {
        const char* variable;
        Result<fs::path> (*lookup)();
        std::string fallback;
    };
    const Kind kinds[] = {{"XDG_CONFIG_HOME", &config_folder, ".config"},
                          {"XDG_DATA_HOME", &data_folder, ".local/share"},
                          {"XDG_CACHE_HOME", &cache_folder, ".cache"},
                          {"XDG_BIN_HOME", &executables_folder, ".local/bin"}};
    // A null variable or home means unset, which is kept apart from the empty string because both
    // must lead to the same fallback.
    struct Case {
        const char* variable;
        const char* home;
        std::string folder; // "<home>" stands for the account's home folder
    };
    const Case cases[] = {
        {"/own", "/home/u", "/own"},
        {"/own", nullptr, "/own"},
        {nullptr, "/home/u", "/home/u/"},
        {"relative", "/home/u", "/home/u/"},
        {"", "/home/u", "/home/u/"},
        {nullptr, nullptr, "<home>/"},
        {"relative", "also-relative", "<home>/"},
        {"", "", "<home>/"},
    };
    for (const auto& kind : kinds)
        for (const auto& c : cases) {
            // Made afresh for each case, so the values of one combination do not reach the next.
            ScopedEnvironment environment{{kind.variable, c.variable}, {"HOME", c.home}};
            std::string expected = c.folder;
            // Six is the length of "<home>". For an account home of /home/a, "<home>/" becomes
            // "/home/a/", and the next step makes it "/home/a/.config" for the first kind.
            if (expected.starts_with("<home>"))
                expected.replace(0, 6, account_home());
            // A trailing slash marks the cases that fall back to a home folder. "/own" has none,
            // because a usable variable names the folder itself and nothing is appended.
            if (expected.ends_with('/'))
                expected += kind.fallback;
            EXPECT_EQ(describe(kind.lookup()), expected)
                << kind.variable << "=" << (c.variable ? c.variable : "(unset)")
                << " HOME=" << (c.home ? c.home : "(unset)");
        }
}

TEST(Folders, HomeIsAnAbsoluteHomeElseTheAccountsAndFontsLieInTheDataFolder) {
    const struct {
        const char* home;
        std::string expected;
    } cases[] = {{"/home/u", "/home/u"},
                 {"relative", account_home()},
                 {"", account_home()},
                 {nullptr, account_home()}};
    for (const auto& c : cases) {
        // XDG_DATA_HOME is cleared because it would win over HOME and hide what the fonts folder
        // does with the home folder.
        ScopedEnvironment environment{{"HOME", c.home}, {"XDG_DATA_HOME", nullptr}};
        EXPECT_EQ(describe(home_folder()), c.expected) << (c.home ? c.home : "(unset)");
        EXPECT_EQ(describe(fonts_folder()), c.expected + "/.local/share/fonts")
            << (c.home ? c.home : "(unset)");
    }
    ScopedEnvironment environment{{"XDG_DATA_HOME", "/data"}};
    EXPECT_EQ(describe(fonts_folder()), "/data/fonts");
}

TEST(Folders, RuntimeFolderOnlyFromItsVariableAndTemporaryFolderDefaultsToTmp) {
    {
        ScopedEnvironment environment{{"XDG_RUNTIME_DIR", "/run/user/7"}, {"TMPDIR", "/scratch"}};
        EXPECT_EQ(describe(runtime_folder()), "/run/user/7");
        EXPECT_EQ(temporary_folder(), "/scratch");
    }
    // The cast gives the list one element type; a bare nullptr beside string literals would not
    // compile. The last value is a relative path, which counts as unset.
    for (const char* unusable : {static_cast<const char*>(nullptr), "", "run/user/7"}) {
        ScopedEnvironment environment{{"XDG_RUNTIME_DIR", unusable}, {"TMPDIR", unusable}};
        EXPECT_EQ(
            describe(runtime_folder()),
            "error: could not find the user's runtime folder: XDG_RUNTIME_DIR is not set to an absolute "
            "path");
        // Unlike the runtime folder, which has no substitute and reports an error, the temporary
        // folder always has an answer.
        EXPECT_EQ(temporary_folder(), "/tmp");
    }
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sorted because a directory iterator gives no fixed order, so listings can be compared with a
// literal list.
std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found.push_back(entry.path());
    std::ranges::sort(found);
    return found;
}

TEST(ReplaceFile, CreatesThenReplacesWithTheGivenPermissionsAndLeavesNothingElse) {
    testing::TempFolder folder("kovel-replace");
    const fs::path file = folder.path() / "settings.json";
    // No permissions are given here, so this checks the default: read and write for the owner
    // alone.
    ASSERT_TRUE(replace_file(file, "first"));
    EXPECT_EQ(read_text(file), "first");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // The usual 0644. The check below is for equality, so a mode narrowed by the process's umask
    // would fail it.
    const auto shared =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    ASSERT_TRUE(replace_file(file, std::string(100000, 'x'), shared));
    EXPECT_EQ(read_text(file), std::string(100000, 'x'));
    EXPECT_EQ(fs::status(file).permissions(), shared);
    // The target must be the sole entry, which proves that no temporary file stays behind after a
    // replacement.
    EXPECT_EQ(entries(folder.path()), std::vector<fs::path>{file});
}

// Lowers the hard limit together with the soft one, which an unprivileged process cannot undo.
// Call it only in a process that is about to end.
void limit_file_size(rlim_t bytes) {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(ReplaceFile, FailuresLeaveTheOldContentAndNoNewFile) {
    testing::TempFolder folder("kovel-replace");
    const fs::path file = folder.path() / "settings.json";
    ASSERT_TRUE(replace_file(file, "old"));

    // The write fails half-way (the file-size limit, with its signal ignored): "File too large".
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            limit_file_size(4096); // room for the message on standard error, not for the new content
            auto replaced = replace_file(file, std::string(100000, 'n'));
            std::fputs(replaced ? "replaced" : replaced.error().message.c_str(), stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^could not write .*settings\\.json\\.[A-Za-z0-9]{6}: File too large \\(os error 27\\)$");
    // The failed write ran in another process but on this same folder, so its effects can be
    // checked from here. The message it printed names a file with a six-character suffix: the new
    // content goes to a file beside the target, and the target is untouched until the rename.
    EXPECT_EQ(read_text(file), "old");
    EXPECT_EQ(entries(folder.path()), std::vector<fs::path>{file});

    // The rename fails: a folder that is not empty cannot be replaced by a file.
    const fs::path blocked = folder.path() / "blocked";
    fs::create_directories(blocked / "inside");
    // Here the new content can be written and only the last step fails, so this covers the
    // clean-up after a failed rename.
    auto replaced = replace_file(blocked, "new");
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().message,
              "could not replace " + blocked.string() + ": " + os_error(EISDIR).message);
    // The listing is sorted, so "blocked" comes before "settings.json". A leftover temporary file
    // would add a third entry.
    EXPECT_EQ(entries(folder.path()), (std::vector<fs::path>{blocked, file}));
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));

    // No folder to write in.
    auto nowhere = replace_file(folder.path() / "missing" / "file", "new");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().message, "could not create a file in " + (folder.path() / "missing").string() +
                                           ": " + os_error(ENOENT).message);
}

// Reading the descriptor flags changes nothing and fails for a number that is not open. Numbers
// are reused by later opens, so ask before anything else is opened.
bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(Descriptor, ClosesWhatItOwnsOnceAndHandsItOver) {
    // Both are opened before any owner exists, so they are sure to have different numbers and
    // closing one can be told from closing the other.
    const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int second = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(first >= 0 && second >= 0);
    {
        Descriptor owner(first);
        ASSERT_TRUE(owner);
        Descriptor moved(std::move(owner));
        EXPECT_FALSE(owner); // NOLINT(bugprone-use-after-move): the source holds nothing
        EXPECT_EQ(moved.get(), first);
        EXPECT_TRUE(is_open(first));

        Descriptor other(second);
        other = std::move(moved); // closes `second`, takes `first`
        EXPECT_FALSE(is_open(second));
        EXPECT_TRUE(is_open(first));
        EXPECT_EQ(other.get(), first);
    }
    // Three owners have gone out of scope, but only the last one to receive the descriptor still
    // held it.
    EXPECT_FALSE(is_open(first));

    // Opened only after the check above, since the system may hand out the number of `first`
    // again.
    const int kept = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    {
        Descriptor owner(kept);
        // After release the owner's destructor must leave the descriptor alone, so it is still
        // open below and this test has to close it itself.
        EXPECT_EQ(owner.release(), kept);
        EXPECT_FALSE(owner);
    }
    EXPECT_TRUE(is_open(kept));
    ::close(kept);
    EXPECT_FALSE(Descriptor());
}

TEST(OsError, SystemMessageThenCodeAndTheStepBeforeIt) {
    EXPECT_EQ(os_error(ENOENT).message, "No such file or directory (os error 2)");
    EXPECT_EQ(os_error(EACCES).message, "Permission denied (os error 13)");
    // errno is set right before the call that reads it, because library calls in between may
    // overwrite it.
    errno = EEXIST;
    EXPECT_EQ(last_os_error().message, "File exists (os error 17)");
    errno = ENOSPC;
    const Error error = last_os_error("could not write x");
    EXPECT_EQ(error.message, "could not write x: No space left on device (os error 28)");
    // The step's words go before the message; the kind and the code stay for code that acts on them.
    EXPECT_EQ(error.kind, ErrorKind::System);
    EXPECT_EQ(error.system_code, static_cast<std::uint32_t>(ENOSPC));
    // An error made from words alone gets the kind Other, which separates it from those that carry
    // a system code.
    EXPECT_EQ(make_error("x").kind, ErrorKind::Other);
}

TEST(Random, FillsLargeBuffersWithFreshBytes) {
    // More than one getrandom call gives at once (256 bytes may be all it returns).
    std::vector<std::uint8_t> first(1 << 20), second(1 << 20);
    ASSERT_TRUE(fill_random(first));
    ASSERT_TRUE(fill_random(second));
    // Two equal mebibytes of random data are too unlikely to matter, so equality would mean that
    // the buffers were not filled afresh.
    EXPECT_NE(first, second);
    // Every byte value turns up in a mebibyte of random bytes; zeros left unfilled would not.
    std::array<bool, 256> seen{};
    // Each value is expected about 4096 times (1048576 / 256), so a missing one points to a fault
    // and not to chance.
    for (std::uint8_t byte : first)
        seen[byte] = true;
    EXPECT_TRUE(std::ranges::all_of(seen, [](bool b) { return b; }));
    // The tail was written too.
    EXPECT_NE(std::vector<std::uint8_t>(first.end() - 1024, first.end()), std::vector<std::uint8_t>(1024, 0));
}

TEST(Thread, WorkRunsOnANamedThreadWithTheStackAskedForAndIsWaitedFor) {
    const std::size_t stack_size = 8 * 1024 * 1024;
    const pthread_t caller = ::pthread_self();
    // The work writes to these locals by reference. That is sound only because run_on_own_stack
    // returns after the work has ended, which `finished`, set as its last step, confirms.
    bool other_thread = false, finished = false;
    std::size_t stack = 0;
    // Fifteen characters and the terminating zero, the most a Linux thread name can take.
    std::array<char, 16> name{};
    auto ran = run_on_own_stack(stack_size, "create-context-and-more", [&] {
        other_thread = !::pthread_equal(::pthread_self(), caller);
        pthread_attr_t attributes;
        ::pthread_getattr_np(::pthread_self(), &attributes);
        ::pthread_attr_getstacksize(&attributes, &stack);
        ::pthread_attr_destroy(&attributes);
        ::pthread_getname_np(::pthread_self(), name.data(), name.size());
        finished = true;
    });
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_TRUE(finished);
    EXPECT_TRUE(other_thread);
    // At least and not exactly, because the thread may be given more stack than was asked for.
    EXPECT_GE(stack, stack_size);
    EXPECT_STREQ(name.data(), "create-context-"); // the kernel keeps 15 characters
}

TEST(Process, ExecutableAndArgumentsOfThisProcess) {
    auto executable = executable_file();
    ASSERT_TRUE(executable) << executable.error().message;
    // Compared with the kernel's own link to the running program, which does not depend on how it
    // was started.
    EXPECT_EQ(*executable, fs::read_symlink("/proc/self/exe"));
    EXPECT_EQ(executable->filename(), "platform_tests");
    auto arguments = process_arguments();
    ASSERT_FALSE(arguments.empty());
    // Only the end is compared, because the first argument may carry whatever path the program was
    // started by.
    EXPECT_TRUE(arguments[0].ends_with("platform_tests")) << arguments[0];
}

// A program that would run for a minute: its lines are read as they come, and dropping it ends it at
// once rather than waiting the minute out.
TEST(ChildProgram, ReadsLinesAndEndsTheProgramWhenDropped) {
    // exec replaces the shell with sleep, so the process that gets ended is the one sleeping, with
    // no shell left waiting in between.
    auto child = ChildProgram::start({"sh", "-c", "echo first; echo second; exec sleep 60"},
                                     ChildProgram::Output::Piped);
    ASSERT_TRUE(child) << child.error().message;
    for (const char* expected : {"first", "second"}) {
        auto line = child->read_line();
        ASSERT_TRUE(line) << line.error().message;
        EXPECT_EQ(*line, expected);
    }
    // The program is moved into a block of its own so that its destructor runs between the two
    // clock readings. The 30-second limit is half of the sleep: generous on a slow machine, yet
    // impossible to meet by waiting the sleep out.
    const auto started = std::chrono::steady_clock::now();
    { ChildProgram dropped = std::move(*child); }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));

    // printf writes no newline, so the output ends in the middle of a line. read_line reports that
    // as an error and does not pass "partial" off as a whole line.
    auto partial = ChildProgram::start({"sh", "-c", "printf partial"}, ChildProgram::Output::Piped);
    ASSERT_TRUE(partial) << partial.error().message;
    auto cut = partial->read_line();
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().message, "the program's output ended");

    // A program that does not exist is reported by start itself, so a caller never gets a child to
    // read from. Only the beginning of the message is fixed here; the reason follows it.
    auto missing = ChildProgram::start({"kovel-no-such-program"}, ChildProgram::Output::Discarded);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("kovel-no-such-program could not be started: "))
        << missing.error().message;
}

} // namespace
} // namespace kovel::platform
