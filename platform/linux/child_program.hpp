#pragma once

// A program started beside this one: read from, waited for, or ended when no longer needed (Linux only).

#include "common/result.hpp"
#include "platform/linux/descriptor.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kovel::platform {

// How a program that was waited for ended.
struct ProgramEnd {
    std::optional<int> exit_status; // none when a signal ended it
    int signal = 0;
    std::string output; // standard output, when captured

    bool succeeded() const { return exit_status == 0; }
    // "exit status N" or "signal N".
    std::string description() const;
};

class ChildProgram {
public:
    // Where the program's standard output and standard error go.
    enum class Output {
        Discarded, // both to /dev/null
        Piped,     // standard output to this object's reads; standard error to this program's
        ToErrors,  // standard output to this program's standard error, where diagnostics go; so is its own
    };

    // Starts `words`, the program looked up in PATH, with standard input from /dev/null. A program that
    // cannot be started is a system error (ENOENT when it is not installed).
    static Result<ChildProgram> start(const std::vector<std::string>& words, Output output);

    // Ends the program (SIGTERM) unless it was waited for, and waits for it.
    ~ChildProgram();
    ChildProgram(ChildProgram&& other) noexcept;
    ChildProgram& operator=(ChildProgram&&) = delete;
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // The next line of its standard output, without the line end; an error when the output ends first
    // or is not piped.
    Result<std::string> read_line();
    // The rest of its standard output, of which the first `limit` bytes are kept; the rest is read and
    // dropped, so that the program can end.
    Result<std::string> read_to_end(std::size_t limit);
    // Waits for the program to end by itself.
    Result<ProgramEnd> wait();

private:
    ChildProgram(pid_t pid, Descriptor output) : pid_(pid), output_(std::move(output)) {}
    Result<std::size_t> read_some(char* buffer, std::size_t size);

    pid_t pid_ = 0; // 0 once waited for
    Descriptor output_;
};

} // namespace kovel::platform
