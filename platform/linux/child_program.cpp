#include "platform/linux/child_program.hpp"

#include "platform/error.hpp"
#include "platform/linux/spawn_arguments.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h> // environ
#include <utility>

namespace kovel::platform {

Result<ChildProgram> ChildProgram::start(const std::vector<std::string>& words, Output output) {
    int pipe_ends[2] = {-1, -1};
    if (output == Output::Piped && ::pipe2(pipe_ends, O_CLOEXEC) != 0)
        return last_os_error();
    Descriptor read_end(pipe_ends[0]);
    Descriptor write_end(pipe_ends[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output == Output::Piped) {
        posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    const SpawnArguments arguments(words);
    pid_t child = 0;
    const int failed =
        ::posix_spawnp(&child, arguments.program(), &actions, nullptr, arguments.argv(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return make_error(words.front() + " could not be started: " + os_error(failed).message);
    return ChildProgram(child, std::move(read_end));
}

ChildProgram::ChildProgram(ChildProgram&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)), output_(std::move(other.output_)) {}

ChildProgram::~ChildProgram() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

Result<std::string> ChildProgram::read_line() {
    if (!output_)
        return make_error("the program's output is not piped");
    std::string line;
    for (char c = 0;;) {
        const ssize_t n = ::read(output_.get(), &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return last_os_error();
        if (n == 0)
            return make_error("the program's output ended");
        if (c == '\n')
            return line;
        line += c;
    }
}

} // namespace kovel::platform
