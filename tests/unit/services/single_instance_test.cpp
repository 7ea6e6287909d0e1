#include "services/single_instance/handoff.hpp"
#include "services/single_instance/instance_guard.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

TEST(ActivationToken, OnlyPrintableTokensOfABoundedLengthAreTaken) {
    EXPECT_EQ(checked_activation_token("gnome-shell/kovel/1234-1-host_TIME5678"),
              "gnome-shell/kovel/1234-1-host_TIME5678");
    EXPECT_EQ(checked_activation_token(std::string(kMaxActivationToken, 'a')),
              std::string(kMaxActivationToken, 'a'));
    for (const std::string& bad :
         {std::string(), std::string(kMaxActivationToken + 1, 'a'), std::string("a b"), std::string("a\nb"),
          std::string("a\x01"), std::string("a\x7f"), std::string("caf\xc3\xa9"), std::string("a\0b", 3)})
        EXPECT_EQ(checked_activation_token(bad), "") << bad;
}

TEST(ActivationToken, TravelsAfterThePayloadWhichStaysAsItIs) {
    const std::string payload = build_handoff_payload("/w", {"prog", "a"});
    const std::string message = append_activation_token(payload, "token-1");
    EXPECT_EQ(message, payload + std::string("token-1\0", 8));
    // What is read as the payload is the payload alone.
    auto handoff = parse_handoff_payload(bytes(message));
    EXPECT_EQ(handoff.working_directory, "/w");
    EXPECT_EQ(handoff.arguments, (std::vector<std::string>{"prog", "a"}));
    EXPECT_EQ(handoff.activation_token, "");
    EXPECT_EQ(read_activation_token(bytes(message)), "token-1");
    // No token, a token that is not one, a payload alone (a launch that sends none), a cut message.
    EXPECT_EQ(append_activation_token(payload, ""), payload + std::string(1, '\0'));
    EXPECT_EQ(read_activation_token(bytes(append_activation_token(payload, ""))), "");
    EXPECT_EQ(append_activation_token(payload, "a\x01"), payload + std::string(1, '\0'));
    EXPECT_EQ(read_activation_token(bytes(payload)), "");
    EXPECT_EQ(read_activation_token(bytes(payload + "token-1")), "");
    EXPECT_EQ(read_activation_token(bytes(payload + std::string("a b\0", 4))), "");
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

// A first instance whose hand-offs are collected as they arrive on its UI thread.
class CollectingInstance {
public:
    explicit CollectingInstance(const std::string& name)
        : claim_(claim_instance(
              name, "unused", [this](std::function<void()> task) { ui_.post(std::move(task)); },
              [this](Handoff handoff) {
                  std::lock_guard lock(mutex_);
                  received_.push_back(std::move(handoff));
              })) {}

    const Claim& claim() const { return claim_; }
    std::vector<Handoff> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    UiThread ui_;
    std::mutex mutex_;
    std::vector<Handoff> received_;
    Claim claim_; // last: it ends before what its callbacks use
};

class InstanceGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("kovel-si-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        ::chmod(folder_.c_str(), 0700); // a runtime folder must be private to be used
        ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Runs `launch` in a child process and returns its exit code, or -1 when it did not end by itself
    // within `patience` (it is killed then).
    static int in_child(const std::function<int()>& launch,
                        std::chrono::seconds patience = std::chrono::seconds(20)) {
        pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(launch());
        auto deadline = std::chrono::steady_clock::now() + patience;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static int exit_code(Claim::Outcome outcome) { return static_cast<int>(outcome); }

    std::filesystem::path folder_;
    const std::string name_ = "test.app-sim";
};

TEST_F(InstanceGuardTest, LaterLaunchHandsOverAndTheFirstReceivesIt) {
    CollectingInstance first(name_);
    ASSERT_EQ(first.claim().outcome, Claim::Outcome::FirstInstance);

    int code = in_child([&] {
        Claim later =
            claim_instance(name_, build_handoff_payload("/launch/dir", {"prog", "--flag", "x|y"}), {}, {});
        return later.outcome == Claim::Outcome::HandedOver ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    const auto received = first.received();
    ASSERT_EQ(received.size(), 1u); // the later launch returned only after the callback ran
    EXPECT_EQ(received[0].working_directory, "/launch/dir");
    EXPECT_EQ(received[0].arguments, (std::vector<std::string>{"prog", "--flag", "x", "y"}));
}

TEST_F(InstanceGuardTest, LaterLaunchsActivationTokenReachesTheFirst) {
    CollectingInstance first(name_);
    ASSERT_EQ(first.claim().outcome, Claim::Outcome::FirstInstance);
    // The token of the launch's environment, as current_launch() reads it: XDG_ACTIVATION_TOKEN first.
    struct Case {
        const char* wayland;
        const char* x11;
        std::string expected;
    };
    const Case cases[] = {
        {"wayland-token", "x11-id_TIME1", "wayland-token"},
        {nullptr, "x11-id_TIME1", "x11-id_TIME1"},
        {nullptr, nullptr, ""},
        {"not a token", nullptr, ""},
    };
    for (const auto& c : cases) {
        int code = in_child([&] {
            for (auto [name, value] :
                 {std::pair{"XDG_ACTIVATION_TOKEN", c.wayland}, {"DESKTOP_STARTUP_ID", c.x11}})
                value ? ::setenv(name, value, 1) : ::unsetenv(name);
            Handoff launch = current_launch();
            launch.arguments = {"prog", "--flag"};
            Claim later = claim_instance(name_, build_handoff_payload("/d", launch.arguments), {}, {},
                                         launch.activation_token);
            return later.outcome == Claim::Outcome::HandedOver ? 0 : 1;
        });
        EXPECT_EQ(code, 0);
    }
    const auto received = first.received();
    ASSERT_EQ(received.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(received[i].activation_token, cases[i].expected) << i;
        // The payload is unchanged by the token beside it.
        EXPECT_EQ(received[i].working_directory, "/d");
        EXPECT_EQ(received[i].arguments, (std::vector<std::string>{"prog", "--flag"}));
    }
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

// Takes every free descriptor of the process, as a busy instance may, until released.
class DescriptorShortage {
public:
    DescriptorShortage() {
        ::getrlimit(RLIMIT_NOFILE, &original_);
        rlimit low = original_;
        auto open_now = std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                      std::filesystem::directory_iterator());
        low.rlim_cur = static_cast<rlim_t>(open_now + 16);
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken_.push_back(fd);
    }
    ~DescriptorShortage() { release(); }
    void release() {
        for (int fd : taken_)
            ::close(fd);
        taken_.clear();
        ::setrlimit(RLIMIT_NOFILE, &original_);
    }

private:
    rlimit original_{};
    std::vector<int> taken_;
};

// Calls an action when it goes out of scope.
class AtScopeEnd {
public:
    explicit AtScopeEnd(std::function<void()> action) : action_(std::move(action)) {}
    ~AtScopeEnd() { action_(); }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    std::function<void()> action_;
};

// Whether a thread of this process waits in accept(), which sets the descriptor for the next connection
// aside on entry.
bool a_thread_waits_in_accept() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream calling(task.path() / "syscall");
        long number = -1;
        if (calling >> number && number == SYS_accept4)
            return true;
    }
    return false;
}

TEST_F(InstanceGuardTest, RunningOutOfDescriptorsNeitherEndsTheGuardNorHoldsALaterLaunchForEver) {
    UiThread ui;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> directories;
    bool held = true; // the first hand-off's callback keeps its connection open until released
    Claim first = claim_instance(
        name_, "", [&](std::function<void()> task) { ui.post(std::move(task)); },
        [&](Handoff handoff) {
            std::unique_lock lock(mutex);
            directories.push_back(handoff.working_directory);
            changed.notify_all();
            if (handoff.working_directory == "/holding")
                changed.wait(lock, [&] { return !held; });
        });
    ASSERT_EQ(first.outcome, Claim::Outcome::FirstInstance);
    auto release_callback = [&] {
        std::lock_guard lock(mutex);
        held = false;
        changed.notify_all();
    };
    // Whatever happens below, the UI thread must not stay in the callback, or it could not end.
    AtScopeEnd released_at_end(release_callback);
    auto launch = [this](const std::string& directory) {
        return [this, directory] {
            return exit_code(
                claim_instance(name_, build_handoff_payload(directory, {"prog"}), {}, {}).outcome);
        };
    };

    // One hand-off before the shortage, so that the guard's work for one has run once: the sanitizers
    // look up a type the first time it is checked, which needs descriptors of their own.
    ASSERT_EQ(in_child(launch("/warm-up")), exit_code(Claim::Outcome::HandedOver));

    // The guard waits in accept() with a descriptor set aside for the next connection; the next launch
    // takes it and holds it while its callback runs. Then no descriptor is left for the next accept().
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!a_thread_waits_in_accept() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(a_thread_waits_in_accept());
    DescriptorShortage shortage;
    ASSERT_EQ(::open("/dev/null", O_RDONLY | O_CLOEXEC), -1);
    pid_t holding = ::fork();
    if (holding == 0) {
        shortage.release();
        ::_exit(launch("/holding")());
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::ranges::find(directories, "/holding") != directories.end();
        }));
    }
    // Meanwhile a launch that the instance cannot take gives up after a while.
    EXPECT_EQ(in_child([&] {
                  shortage.release();
                  return launch("/short")();
              }),
              exit_code(Claim::Outcome::Failed));

    // Once descriptors are free again, the guard takes launches as before.
    release_callback();
    shortage.release();
    EXPECT_EQ(in_child(launch("/after")), exit_code(Claim::Outcome::HandedOver));
    ::waitpid(holding, nullptr, 0);
    std::lock_guard lock(mutex);
    EXPECT_NE(std::ranges::find(directories, "/after"), directories.end());
}

// Which folder holds the socket: $XDG_RUNTIME_DIR only when it is private to the user, else ours in /tmp.
TEST_F(InstanceGuardTest, RuntimeFolderIsUsedOnlyWhenItIsPrivateToTheUser) {
    const std::string name = "test.app-folder-" + std::to_string(::getpid());
    const auto fallback = std::filesystem::path("/tmp/kovel-" + std::to_string(::getuid()));
    const auto candidate = folder_ / "runtime";
    struct Case {
        std::string description;
        std::optional<std::string> variable;
        mode_t mode;
        bool foreign_owner;
        std::filesystem::path expected;
    };
    std::vector<Case> cases{
        {"private folder", candidate.string(), 0700, false, candidate},
        {"readable by others", candidate.string(), 0755, false, fallback},
        {"writable by the group", candidate.string(), 0770, false, fallback},
        {"relative path", "runtime", 0700, false, fallback},
        {"not set", std::nullopt, 0700, false, fallback},
        {"not a folder", (candidate / "file").string(), 0700, false, fallback},
    };
    if (::geteuid() == 0) // only the superuser can hand a folder to someone else
        cases.push_back({"owned by another user", candidate.string(), 0700, true, fallback});
    for (const auto& c : cases) {
        std::filesystem::create_directories(candidate);
        std::ofstream(candidate / "file") << "x";
        ::chmod(candidate.c_str(), c.mode);
        if (c.foreign_owner) {
            ASSERT_EQ(::chown(candidate.c_str(), 65534, 65534), 0);
        }
        if (c.variable)
            ::setenv("XDG_RUNTIME_DIR", c.variable->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        {
            Claim claim = claim_instance(
                name, "", [](std::function<void()>) {}, [](Handoff) {});
            EXPECT_EQ(claim.outcome, Claim::Outcome::FirstInstance) << c.description;
            EXPECT_TRUE(std::filesystem::exists(c.expected / name)) << c.description;
        }
        std::filesystem::remove(fallback / (name + ".lock"));
        std::filesystem::remove_all(candidate);
    }
}

// A launch tells the running instance its command line; it must not tell anyone else listening there.
TEST_F(InstanceGuardTest, LaterLaunchSendsNothingToAListenerOfAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser, to listen as another user";
    std::string path = (folder_ / name_).string();
    int ready[2], received[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(received), 0);
    pid_t impostor = ::fork();
    if (impostor == 0) {
        // Holds the instance lock and listens, as another user, where the instance would.
        int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
        ::flock(lock, LOCK_EX);
        int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (::setresuid(65534, 65534, 65534) != 0 || ::listen(listener, 8) != 0)
            ::_exit(1);
        (void)::write(ready[1], "r", 1);
        int client = ::accept(listener, nullptr, nullptr);
        char buffer[4096];
        ssize_t total = 0, got;
        while ((got = ::read(client, buffer, sizeof buffer)) > 0)
            total += got;
        (void)::write(received[1], &total, sizeof total);
        ::_exit(0);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    Claim later = claim_instance(name_, build_handoff_payload("/secret", {"prog", "--token=x"}), {}, {});
    EXPECT_EQ(later.outcome, Claim::Outcome::Failed);
    EXPECT_NE(later.failure.find("another user (uid 65534)"), std::string::npos) << later.failure;
    ssize_t total = -1;
    EXPECT_EQ(::read(received[0], &total, sizeof total), static_cast<ssize_t>(sizeof total));
    EXPECT_EQ(total, 0);
    ::waitpid(impostor, nullptr, 0);
    for (int fd : {ready[0], ready[1], received[0], received[1]})
        ::close(fd);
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
