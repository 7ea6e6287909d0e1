/*
 * Starts a program with posix_spawnp, reads its output through a pipe and reaps it. start hands
 * the process id and the pipe's read end to a ChildProgram, whose reads go through read_some.
 * Piped output should be read to its end before wait(): a program that fills the pipe blocks, and
 * wait() would not return. pid_ says whether the program must still be waited for; a successful
 * wait() or a move sets it to 0, and the destructor then leaves the process alone.
 */
#include "platform/linux/child_program.hpp"

#include "platform/error.hpp"
#include "platform/linux/spawn_arguments.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h> // environ
#include <utility>

namespace kovel::platform {

std::string ProgramEnd::description() const {
    return exit_status ? "exit status " + std::to_string(*exit_status) : "signal " + std::to_string(signal);
}

Result<ChildProgram> ChildProgram::start(const std::vector<std::string>& words, Output output) {
    int pipe_ends[2] = {-1, -1};
    if (output == Output::Piped && ::pipe2(pipe_ends, O_CLOEXEC) != 0)
        return last_os_error();
    Descriptor read_end(pipe_ends[0]);
    Descriptor write_end(pipe_ends[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    switch (output) {
    case Output::Discarded:
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        break;
    case Output::Piped:
        // The copy made by dup2 does not carry O_CLOEXEC, so the program keeps its standard output
        // while the pipe's original descriptors close at exec.
        posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
        break;
    case Output::ToErrors:
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
        break;
    }
    const SpawnArguments arguments(words);
    pid_t child = 0;
    const int failed =
        ::posix_spawnp(&child, arguments.program(), &actions, nullptr, arguments.argv(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        // posix_spawnp returns the error number instead of reporting it through errno.
        Error error = os_error(static_cast<std::uint32_t>(failed));
        error.message = words.front() + " could not be started: " + error.message;
        return error;
    }
    // write_end closes on return; were it kept open here, reads would not see the end of the
    // output.
    return ChildProgram(child, std::move(read_end));
}

ChildProgram::ChildProgram(ChildProgram&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)), output_(std::move(other.output_)) {}

ChildProgram::~ChildProgram() {
    // kill with 0 would signal this program's whole process group.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

Result<std::size_t> ChildProgram::read_some(char* buffer, std::size_t size) {
    if (!output_)
        return make_error("the program's output is not piped");
    for (;;) {
        const ssize_t n = ::read(output_.get(), buffer, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            return last_os_error();
    }
}

Result<std::string> ChildProgram::read_line() {
    std::string line;
    // One byte at a time, since nothing is buffered here: what follows the line stays in the pipe
    // for the next read. A last line without a line break is dropped with the error.
    for (char c = 0;;) {
        if (TRY(read_some(&c, 1)) == 0)
            return make_error("the program's output ended");
        if (c == '\n')
            return line;
        line += c;
    }
}

Result<std::string> ChildProgram::read_to_end(std::size_t limit) {
    std::string kept;
    char buffer[4096];
    // With a limit of 5000, a first read of 4096 bytes is kept whole, the reads after it add 904
    // at most, and later ones add 0; kept stays within the limit, so the subtraction cannot wrap.
    while (const std::size_t n = TRY(read_some(buffer, sizeof buffer)))
        kept.append(buffer, std::min(n, limit - kept.size()));
    return kept;
}

Result<ProgramEnd> ChildProgram::wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0)
        if (errno != EINTR)
            return last_os_error();
    pid_ = 0;
    ProgramEnd end;
    // Without WUNTRACED, waitpid reports ended programs and not stopped ones, so what no signal
    // ended has an exit status.
    if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    else
        end.exit_status = WEXITSTATUS(status);
    return end;
}

} // namespace kovel::platform
