// The per-user instance on Linux: an exclusive lock on "<name>.lock" marks the running instance (the
// kernel drops it when the process dies, so a crash leaves nothing that blocks the next start), and a
// Unix socket "<name>" in the user's runtime folder receives the hand-offs.
#include "common/text.hpp"
#include "platform/folders.hpp"
#include "platform/linux/descriptor.hpp"
#include "platform/process.hpp"
#include "services/single_instance/instance_guard.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kovel::services::single_instance {
namespace {

constexpr size_t kMaxPayload = 1 << 20;
constexpr auto kConnectPatience = std::chrono::seconds(2);
// A later launch sends its payload at once; one that stalls must not hold up the others or our exit.
constexpr auto kPayloadPatience = std::chrono::seconds(2);
// How long a later launch waits for the running instance to take its payload and answer. A running
// instance that cannot answer (its UI thread is stuck, say) must not hold every later launch for ever.
constexpr auto kAcknowledgementPatience = std::chrono::seconds(5);
// How long the accept loop rests when the system is short of descriptors or memory, so that it neither
// spins nor gives up while the shortage lasts.
constexpr auto kAcceptBackOff = std::chrono::milliseconds(100);
constexpr char kAcknowledgement = 1;

// The launch's token variables as the process was started with them. GTK takes DESKTOP_STARTUP_ID out of
// the environment when it opens the display, which is before the services start.
struct LaunchTokens {
    std::string wayland = value_of("XDG_ACTIVATION_TOKEN");
    std::string x11 = value_of("DESKTOP_STARTUP_ID");

    static std::string value_of(const char* name) {
        const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): read before any thread
        return value ? value : "";
    }
};
const LaunchTokens kTokensAtStart;

using FileDescriptor = platform::Descriptor;

// A folder of ours that nobody else can write to or read from: owned by us, mode 0700.
bool is_private_folder(const struct stat& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 0777) == 0700;
}

// $XDG_RUNTIME_DIR when it is the private folder it should be, else a private folder of ours under /tmp
// that nobody else can have prepared.
std::string runtime_folder() {
    if (auto runtime = platform::runtime_folder()) {
        struct stat info {};
        if (::stat(runtime->c_str(), &info) == 0 && is_private_folder(info))
            return runtime->string();
    }
    std::string folder = "/tmp/kovel-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !is_private_folder(info))
        return {};
    return folder;
}

bool socket_address(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t written = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

using Clock = std::chrono::steady_clock;

// Waits until `fd` has one of `events` or the deadline passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd watched{fd, events, 0};
        int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

// Sends all of `data` before the deadline; the socket is non-blocking.
bool send_all(int fd, std::string_view data, Clock::time_point deadline) {
    while (!data.empty()) {
        ssize_t written = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0 && (errno == EINTR ||
                            ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLOUT, deadline))))
            continue;
        if (written <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Connects to the running instance; waits while it holds the lock but is not listening yet. A
// connection that the instance does not take within the patience ends up in `timed_out`.
FileDescriptor connect_to(const sockaddr_un& address, bool& timed_out) {
    auto deadline = Clock::now() + kConnectPatience;
    for (;;) {
        FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd)
            return fd;
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return fd;
        // A listener whose queue is full: its instance is not taking connections.
        if (errno == EAGAIN) {
            timed_out = Clock::now() >= deadline;
            if (timed_out)
                return FileDescriptor();
        } else if ((errno != ECONNREFUSED && errno != ENOENT) || Clock::now() >= deadline) {
            return FileDescriptor();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Claim failed(std::string failure) {
    return {Claim::Outcome::Failed, nullptr, std::move(failure)};
}

// Sends the message to the running instance and waits until it has handled it.
Claim hand_over(const std::string& socket_path, const std::string& message) {
    sockaddr_un address;
    if (!socket_address(socket_path, address))
        return {};
    bool timed_out = false;
    FileDescriptor fd = connect_to(address, timed_out);
    if (!fd) {
        if (timed_out)
            return failed("the running instance does not take connections on " + socket_path);
        return {}; // the instance cannot be reached at all
    }
    // The command line goes to nobody but ourselves.
    ucred listener{};
    socklen_t size = sizeof listener;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &listener, &size) != 0)
        return failed("could not tell who serves " + socket_path + "; nothing was sent");
    if (listener.uid != ::getuid())
        return failed(socket_path + " is served by another user (uid " + std::to_string(listener.uid) +
                      "); nothing was sent");
    auto deadline = Clock::now() + kAcknowledgementPatience;
    auto no_answer = [&] {
        return failed("the running instance did not acknowledge the launch within " +
                      std::to_string(kAcknowledgementPatience.count()) + " s (" + socket_path + ")");
    };
    if (!send_all(fd.get(), message, deadline))
        return no_answer();
    ::shutdown(fd.get(), SHUT_WR);
    for (;;) {
        if (!wait_for(fd.get(), POLLIN, deadline))
            return no_answer();
        char reply = 0;
        ssize_t got = ::recv(fd.get(), &reply, 1, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got == 1 && reply == kAcknowledgement)
            return {Claim::Outcome::HandedOver, nullptr};
        return failed("the running instance closed the connection without acknowledging the launch (" +
                      socket_path + ")");
    }
}

// Marks the instance when no socket could be set up: later launches find it but cannot reach it.
class LockGuard final : public InstanceGuard {
public:
    explicit LockGuard(FileDescriptor lock) : lock_(std::move(lock)) {}

private:
    FileDescriptor lock_;
};

class SocketGuard final : public InstanceGuard {
public:
    SocketGuard(FileDescriptor lock, FileDescriptor listener, std::string socket_path, UiRunner run_on_ui,
                HandoffReceiver receive)
        : lock_(std::move(lock)), listener_(std::move(listener)), socket_path_(std::move(socket_path)),
          run_on_ui_(std::move(run_on_ui)), receive_(std::move(receive)) {
        thread_ = std::thread([this] { accept_loop(); });
    }

    ~SocketGuard() override {
        stopping_ = true;
        ::shutdown(listener_.get(), SHUT_RDWR); // wakes accept()
        thread_.join();
        ::unlink(socket_path_.c_str());
        // The lock goes with its descriptor; the lock file stays, so that nobody locks a replaced file.
    }

private:
    void accept_loop() {
        while (!stopping_) {
            int client = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                // Out of descriptors or memory, or anything else: the socket stays ours, so later
                // launches keep coming; after a rest the connection is tried again.
                if (errno != EINTR && errno != ECONNABORTED)
                    rest();
                continue;
            }
            auto connection = std::make_shared<FileDescriptor>(client);
            if (!from_same_user(client))
                continue;
            std::vector<std::uint8_t> payload;
            if (!read_payload(client, payload))
                continue;
            run_on_ui_([receive = receive_, connection, payload = std::move(payload)] {
                Handoff handoff = parse_handoff_payload(payload);
                handoff.activation_token = read_activation_token(payload);
                receive(std::move(handoff));
                write_all(connection->get(), std::string_view(&kAcknowledgement, 1));
            });
        }
    }

    // Waits a little; the closing guard's hang-up on the listener ends the wait at once.
    void rest() {
        pollfd watched{listener_.get(), 0, 0};
        while (::poll(&watched, 1, static_cast<int>(kAcceptBackOff.count())) < 0 && errno == EINTR) {
        }
    }

    static bool from_same_user(int fd) {
        ucred peer{};
        socklen_t size = sizeof peer;
        return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
    }

    // Reads until the sender half-closes. Gives up when the sender stalls or the guard is closing: the
    // closed listener reports a hang-up, which wakes the wait at once.
    bool read_payload(int fd, std::vector<std::uint8_t>& payload) {
        auto deadline = std::chrono::steady_clock::now() + kPayloadPatience;
        std::uint8_t buffer[4096];
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd watched[2] = {{fd, POLLIN, 0}, {listener_.get(), 0, 0}};
            int ready = ::poll(watched, 2, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0 || stopping_)
                return false;
            if (watched[0].revents == 0)
                continue;
            ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got < 0)
                return false;
            if (got == 0)
                return true;
            payload.insert(payload.end(), buffer, buffer + got);
            if (payload.size() > kMaxPayload)
                return false;
        }
    }

    FileDescriptor lock_;
    FileDescriptor listener_;
    std::string socket_path_;
    UiRunner run_on_ui_;
    HandoffReceiver receive_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

FileDescriptor listen_on(const std::string& socket_path) {
    sockaddr_un address;
    if (!socket_address(socket_path, address))
        return FileDescriptor();
    ::unlink(socket_path.c_str()); // left behind by an instance that died; we hold the lock now
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), 8) != 0)
        return FileDescriptor();
    return fd;
}

} // namespace

Claim claim_instance(const std::string& name, const std::string& payload, UiRunner run_on_ui,
                     HandoffReceiver receive, const std::string& activation_token) {
    std::string folder = runtime_folder();
    if (folder.empty())
        return {};
    std::string socket_path = folder + "/" + name;
    FileDescriptor lock(
        ::open((socket_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock)
        return {};
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            return {};
        return hand_over(socket_path, append_activation_token(payload, activation_token));
    }
    FileDescriptor listener = listen_on(socket_path);
    if (!listener)
        return {Claim::Outcome::FirstInstance, std::make_unique<LockGuard>(std::move(lock))};
    return {Claim::Outcome::FirstInstance,
            std::make_unique<SocketGuard>(std::move(lock), std::move(listener), std::move(socket_path),
                                          std::move(run_on_ui), std::move(receive))};
}

Handoff current_launch() {
    Handoff launch;
    std::vector<char> buffer(4096);
    while (!::getcwd(buffer.data(), buffer.size()) && errno == ERANGE)
        buffer.resize(buffer.size() * 2);
    // A folder that is not readable or not text is sent as empty rather than altered.
    if (std::string folder = buffer.data(); folder.starts_with('/') && to_valid_utf8(folder) == folder)
        launch.working_directory = std::move(folder);
    launch.arguments = platform::process_arguments();
    // As set now (a test may set them), else as the process was started.
    const LaunchTokens now;
    for (const std::string* token : {&now.wayland, &kTokensAtStart.wayland, &now.x11, &kTokensAtStart.x11})
        if (!token->empty()) {
            launch.activation_token = checked_activation_token(*token);
            break;
        }
    return launch;
}

} // namespace kovel::services::single_instance
