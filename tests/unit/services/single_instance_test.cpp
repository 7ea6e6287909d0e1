#include "services/single_instance/handoff.hpp"
#include "services/single_instance/instance_guard.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kovel::services::single_instance {
namespace {

std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(HandoffPayload, JoinsWithBarsAndEndsWithNul) {
    std::string payload = build_handoff_payload("/home/u", {"/usr/bin/kovel-connect", "--x", "a b"});
    EXPECT_EQ(payload, std::string("/home/u|/usr/bin/kovel-connect|--x|a b\0", 39));
    EXPECT_EQ(build_handoff_payload("", {}), std::string("|\0", 2));
}

TEST(HandoffPayload, SplitsAtEveryBarKeepingEmptyPieces) {
    struct Case {
        std::string payload;
        std::string directory;
        std::vector<std::string> arguments;
    };
    for (const auto& c : std::vector<Case>{
             {std::string("/w|prog|a|b\0ignored", 19), "/w", {"prog", "a", "b"}},
             {"/w|prog|x|y", "/w", {"prog", "x", "y"}}, // an argument "x|y" arrives as two
             {"only-directory", "only-directory", {}},  // no "|": no arguments
             {"/dir|", "/dir", {""}},                   // ends with its only "|"
             {"/w||", "/w", {"", ""}},
             {"", "", {}},
             {"/w\xFF|a\xC3", "/w\xEF\xBF\xBD", {"a\xEF\xBF\xBD"}}, // invalid UTF-8 replaced
         }) {
        auto handoff = parse_handoff_payload(bytes(c.payload));
        EXPECT_EQ(handoff.working_directory, c.directory) << c.payload;
        EXPECT_EQ(handoff.arguments, c.arguments) << c.payload;
    }
}

// Runs UI tasks on a thread of its own, as the event loop would.
class UiThread {
public:
    UiThread() : thread_([this] { loop(); }) {}
    ~UiThread() {
        post({});
        thread_.join();
    }
    void post(std::function<void()> task) {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        wake_.notify_one();
    }

private:
    void loop() {
        for (;;) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !tasks_.empty(); });
            auto task = std::move(tasks_.front());
            tasks_.erase(tasks_.begin());
            lock.unlock();
            if (!task)
                return;
            task();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::function<void()>> tasks_;
    std::thread thread_;
};

class InstanceGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("kovel-si-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Runs `launch` in a child process and returns its exit code.
    static int in_child(const std::function<int()>& launch) {
        pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(launch());
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::filesystem::path folder_;
    const std::string name_ = "test.app-sim";
};

TEST_F(InstanceGuardTest, LaterLaunchHandsOverAndTheFirstReceivesIt) {
    UiThread ui;
    std::mutex mutex;
    std::vector<Handoff> received;
    Claim first = claim_instance(
        name_, "unused", [&](std::function<void()> task) { ui.post(std::move(task)); },
        [&](Handoff handoff) {
            std::lock_guard lock(mutex);
            received.push_back(std::move(handoff));
        });
    ASSERT_EQ(first.outcome, Claim::Outcome::FirstInstance);

    int code = in_child([&] {
        Claim later =
            claim_instance(name_, build_handoff_payload("/launch/dir", {"prog", "--flag", "x|y"}), {}, {});
        return later.outcome == Claim::Outcome::HandedOver ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    std::lock_guard lock(mutex);
    ASSERT_EQ(received.size(), 1u); // the later launch returned only after the callback ran
    EXPECT_EQ(received[0].working_directory, "/launch/dir");
    EXPECT_EQ(received[0].arguments, (std::vector<std::string>{"prog", "--flag", "x", "y"}));
}

TEST_F(InstanceGuardTest, InstanceThatDiedLeavesNothingThatBlocksTheNextStart) {
    int code = in_child([&]() -> int {
        Claim crashed = claim_instance(
            name_, "", [](std::function<void()>) {}, [](Handoff) {});
        ::_exit(crashed.outcome == Claim::Outcome::FirstInstance ? 0 : 1); // no clean-up, like a crash
    });
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(std::filesystem::exists(folder_ / name_)); // its socket is still there

    Claim next = claim_instance(
        name_, "", [](std::function<void()>) {}, [](Handoff) {});
    EXPECT_EQ(next.outcome, Claim::Outcome::FirstInstance);
    EXPECT_NE(next.guard, nullptr);
}

TEST_F(InstanceGuardTest, SocketIsReleasedAtExit) {
    {
        Claim first = claim_instance(
            name_, "", [](std::function<void()>) {}, [](Handoff) {});
        ASSERT_EQ(first.outcome, Claim::Outcome::FirstInstance);
        EXPECT_TRUE(std::filesystem::exists(folder_ / name_));
    }
    EXPECT_FALSE(std::filesystem::exists(folder_ / name_));
    EXPECT_EQ(in_child([&] {
                  return claim_instance(
                             name_, "", [](std::function<void()>) {},
                             [](Handoff) {
                             }).outcome == Claim::Outcome::FirstInstance
                             ? 0
                             : 1;
              }),
              0);
}

TEST_F(InstanceGuardTest, SilentConnectionHoldsUpNeitherLaterLaunchesNorExit) {
    UiThread ui;
    std::atomic<int> received = 0;
    Claim first = claim_instance(
        name_, "", [&](std::function<void()> task) { ui.post(std::move(task)); },
        [&](Handoff) { ++received; });
    ASSERT_EQ(first.outcome, Claim::Outcome::FirstInstance);
    // Connects and never finishes sending, as a hung or hostile process of the same user would.
    auto connect_silently = [&] {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = (folder_ / name_).string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    };

    int stalled = connect_silently();
    EXPECT_EQ(in_child([&] {
                  return claim_instance(name_, build_handoff_payload("/", {"prog"}), {}, {}).outcome ==
                                 Claim::Outcome::HandedOver
                             ? 0
                             : 1;
              }),
              0);
    EXPECT_EQ(received, 1);

    int stalled_at_exit = connect_silently();
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // let the guard start reading it
    auto closing = std::chrono::steady_clock::now();
    first.guard.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(1));
    ::close(stalled);
    ::close(stalled_at_exit);
}

TEST(CurrentLaunch, SendsAFolderThatIsNotTextAsEmpty) {
    auto home = std::filesystem::current_path();
    auto folder = std::filesystem::temp_directory_path() / ("kovel-cwd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "caf\xc3\xa9" / "bad\xff");
    std::filesystem::current_path(folder / "caf\xc3\xa9");
    EXPECT_EQ(current_launch().working_directory, (folder / "caf\xc3\xa9").string());
    std::filesystem::current_path("bad\xff");
    EXPECT_EQ(current_launch().working_directory, "");
    std::filesystem::current_path(home);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace kovel::services::single_instance
