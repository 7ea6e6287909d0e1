#include "platform/linux/run_to_end.hpp"

#include "platform/error.hpp"
#include "platform/linux/descriptor.hpp"
#include "platform/linux/spawn_arguments.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h> // environ

namespace kovel::platform {

std::string ProgramEnd::description() const {
    return exit_status ? "exit status " + std::to_string(*exit_status) : "signal " + std::to_string(signal);
}

Result<ProgramEnd> run_to_end(const std::vector<std::string>& words, bool capture_output,
                              std::string_view when_missing) {
    int pipe_ends[2] = {-1, -1};
    if (capture_output && ::pipe2(pipe_ends, O_CLOEXEC) != 0)
        return last_os_error();
    Descriptor read_end(pipe_ends[0]);
    Descriptor write_end(pipe_ends[1]);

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
        return make_error(words.front() + " could not be started: " + os_error(failed).message);

    ProgramEnd end;
    if (capture_output) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            if (end.output.size() < kMaxCapturedOutput) // the rest is read and dropped, so the tool can end
                end.output.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n),
                                                                kMaxCapturedOutput - end.output.size()));
        }
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return last_os_error();
    if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    else
        end.exit_status = WEXITSTATUS(status);
    return end;
}

} // namespace kovel::platform
