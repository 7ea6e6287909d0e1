#include "platform/error.hpp"
#include "platform/linux/descriptor.hpp"
#include "platform/linux/spawn_arguments.hpp"
#include "services/updater/debian_package.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h> // environ
#include <vector>

namespace kovel::services::updater {
namespace {

// The most a tool's captured output may hold; the fields asked for are a few lines.
constexpr std::size_t kMaxToolOutput = std::size_t{64} * 1024;

struct ToolEnd {
    std::optional<int> exit_status; // none when a signal ended the tool
    int signal = 0;
    std::string output; // standard output, when captured

    bool succeeded() const { return exit_status == 0; }
    std::string description() const {
        return exit_status ? "exit status " + std::to_string(*exit_status)
                           : "signal " + std::to_string(signal);
    }
};

// Runs `words`, the program looked up in PATH, with standard input from /dev/null and standard output
// captured or sent to this program's standard error (which is where diagnostics go), and waits for it.
Result<ToolEnd> run_to_end(const std::vector<std::string>& words, bool capture_output,
                           std::string_view when_missing) {
    int pipe_ends[2] = {-1, -1};
    if (capture_output && ::pipe2(pipe_ends, O_CLOEXEC) != 0)
        return platform::last_os_error();
    platform::Descriptor read_end(pipe_ends[0]);
    platform::Descriptor write_end(pipe_ends[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, capture_output ? write_end.get() : STDERR_FILENO,
                                     STDOUT_FILENO);
    const SpawnArguments arguments(words);
    pid_t child = 0;
    const int failed =
        ::posix_spawnp(&child, arguments.program(), &actions, nullptr, arguments.argv(), environ);
    posix_spawn_file_actions_destroy(&actions);
    write_end.reset();
    if (failed == ENOENT)
        return make_error(words.front() + " was not found: " + std::string(when_missing));
    if (failed != 0)
        return make_error(words.front() + " could not be started: " + platform::os_error(failed).message);

    ToolEnd end;
    if (capture_output) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            if (end.output.size() < kMaxToolOutput) // the rest is read and dropped, so the tool can end
                end.output.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n),
                                                                kMaxToolOutput - end.output.size()));
        }
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return platform::last_os_error();
    if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    else
        end.exit_status = WEXITSTATUS(status);
    return end;
}

} // namespace

Result<DebianFields> read_debian_fields(const std::filesystem::path& package) {
    auto end = TRY(run_to_end({"dpkg-deb", "--field", package.string(), "Package", "Version", "Architecture"},
                              true, "it reads the update package"));
    if (!end.succeeded())
        return make_error("the update is not a readable Debian package: dpkg-deb ended with " +
                          end.description());
    return parse_debian_fields(end.output);
}

Result<void> install_debian_package(const std::filesystem::path& package) {
    auto end = TRY(run_to_end({"pkexec", "apt-get", "install", "-y", package.string()}, false,
                              "installing the update needs polkit's pkexec (the Debian package pkexec)"));
    if (end.succeeded())
        return {};
    // pkexec's own statuses; any other is apt-get's.
    std::string reason;
    if (end.exit_status == 126)
        reason = " (the authentication was dismissed)";
    else if (end.exit_status == 127)
        reason = " (not authorised, or the authentication failed)";
    return make_error("the update was not installed: pkexec apt-get install ended with " + end.description() +
                      reason);
}

} // namespace kovel::services::updater
