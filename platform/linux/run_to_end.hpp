#pragma once

// Running a program to its end and reading what it printed (Linux only).

#include "common/result.hpp"
#include "platform/linux/child_program.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kovel::platform {

// The most that is kept of a program's captured output; the rest is read and dropped, so it can end.
inline constexpr std::size_t kMaxCapturedOutput = std::size_t{64} * 1024;

// Runs `words`, the program looked up in PATH, with standard input from /dev/null and standard output
// captured or sent to this program's standard error (where diagnostics go), and waits for it. A program
// that is not installed fails with "<program> was not found: " and `when_missing`, which says what needs it.
Result<ProgramEnd> run_to_end(const std::vector<std::string>& words, bool capture_output,
                              std::string_view when_missing);

} // namespace kovel::platform
