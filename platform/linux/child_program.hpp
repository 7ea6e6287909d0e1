#pragma once

// A program that runs beside this one until it is no longer needed (Linux only).

#include "common/result.hpp"
#include "platform/linux/descriptor.hpp"

#include <string>
#include <sys/types.h>
#include <vector>

namespace kovel::platform {

class ChildProgram {
public:
    // Where the program's standard output and standard error go.
    enum class Output {
        Discarded, // both to /dev/null
        Piped,     // standard output to read_line(); standard error to this program's
    };

    // Starts `words`, the program looked up in PATH, with standard input from /dev/null.
    static Result<ChildProgram> start(const std::vector<std::string>& words, Output output);

    // Ends the program (SIGTERM) and waits for it.
    ~ChildProgram();
    ChildProgram(ChildProgram&& other) noexcept;
    ChildProgram& operator=(ChildProgram&&) = delete;
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // The next line of its standard output, without the line end; an error when the output ends first
    // or was not piped.
    Result<std::string> read_line();

private:
    ChildProgram(pid_t pid, Descriptor output) : pid_(pid), output_(std::move(output)) {}

    pid_t pid_ = 0;
    Descriptor output_;
};

} // namespace kovel::platform
