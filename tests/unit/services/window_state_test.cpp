/*
 * Checks that saving window states replaces the file whole or not at all: a write killed or
 * failing midway leaves the earlier text, and a failed rename leaves no temporary file. The
 * fixture first saves one entry and keeps its text. Two tests then save fifty entries in a forked
 * child whose file size is capped at the old file's size, and the parent compares what is on disk.
 */
#include "tests/shared/window_state_cases.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace kovel::services::window_state {
namespace {

// Enough states that their file is far larger than a one-entry file.
WindowStates many_states() {
    WindowStates states;
    for (int i = 0; i < 50; ++i)
        states.emplace("window-" + std::to_string(i), WindowState{.width = 640, .x = i});
    return states;
}

// Lets this process write no file beyond `bytes`; writing further raises SIGXFSZ.
void limit_file_size(rlim_t bytes) {
    // The hard limit drops too, so an unprivileged process cannot raise it again: call this only
    // in a child. SIGXFSZ dumps core by default, hence the zero core limit.
    const rlimit file_size{bytes, bytes}, no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    setrlimit(RLIMIT_FSIZE, &file_size);
}

class StateFileWrite : public ::testing::Test {
protected:
    void SetUp() override {
        // The child must write to this test's folder, so it is forked rather than started afresh.
        GTEST_FLAG_SET(death_test_style, "fast");
        ASSERT_TRUE(write_state_file(file, {{"main", kSaved}}));
        before = read_text(file);
    }
    std::vector<fs::path> folder_entries() const {
        return {fs::directory_iterator(folder.path()), fs::directory_iterator()};
    }

    TempFolder folder;
    // Built from `folder`, so it must stay declared after it.
    const fs::path file = folder.path() / "states.json";
    std::string before;
};

TEST_F(StateFileWrite, ProcessKilledWhileWritingLeavesThePreviousFile) {
    EXPECT_EXIT(
        {
            limit_file_size(before.size());
            (void)write_state_file(file, many_states());
        },
        ::testing::KilledBySignal(SIGXFSZ), "");
    EXPECT_EQ(read_text(file), before);
    EXPECT_EQ(read_state_file(file), (WindowStates{{"main", kSaved}}));
}

TEST_F(StateFileWrite, FailedWriteLeavesThePreviousFileAndNoTemporaryFile) {
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN); // the write fails with "File too large" instead
            limit_file_size(before.size());
            auto written = write_state_file(file, many_states());
            std::fputs(written ? "written" : written.error().message.c_str(), stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "could not write .*File too large");
    EXPECT_EQ(read_text(file), before);
    EXPECT_EQ(folder_entries(), std::vector<fs::path>{file});
}

TEST_F(StateFileWrite, FailedRenameRemovesTheTemporaryFile) {
    const fs::path blocked = folder.path() / "blocked";
    // A file cannot be renamed over a directory, so the write itself succeeds and only the last
    // step fails.
    fs::create_directories(blocked / "inside");
    auto written = write_state_file(blocked, many_states());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message.rfind("could not replace " + blocked.string() + ": ", 0), 0u)
        << written.error().message;
    auto entries = folder_entries();
    // Directory iteration has no set order; sorted, "blocked" comes before "states.json".
    std::ranges::sort(entries);
    EXPECT_EQ(entries, (std::vector<fs::path>{blocked, file}));
}

TEST_F(StateFileWrite, CreatesMissingFoldersAndReadsBackWhatItWrote) {
    const fs::path nested = folder.path() / "a" / "b" / "states.json";
    ASSERT_TRUE(write_state_file(nested, many_states()));
    EXPECT_EQ(read_state_file(nested), many_states());
}

} // namespace
} // namespace kovel::services::window_state
