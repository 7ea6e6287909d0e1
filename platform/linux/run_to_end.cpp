/*
 * Turns one program run into a single result: start it, drain the captured output, then wait for
 * the end and attach the output to it.
 */
#include "platform/linux/run_to_end.hpp"

#include <cerrno>

namespace kovel::platform {

Result<ProgramEnd> run_to_end(const std::vector<std::string>& words, bool capture_output,
                              std::string_view when_missing) {
    auto child = ChildProgram::start(words, capture_output ? ChildProgram::Output::Piped
                                                           : ChildProgram::Output::ToErrors);
    if (!child && child.error().kind == ErrorKind::System && child.error().system_code == ENOENT)
        return make_error(words.front() + " was not found: " + std::string(when_missing));
    if (!child)
        return child.error();
    std::string output;
    // Reading comes before waiting: a child that fills the pipe stops until someone reads, so
    // waiting first could hang both.
    if (capture_output)
        output = TRY(child->read_to_end(kMaxCapturedOutput));
    ProgramEnd end = TRY(child->wait());
    end.output = std::move(output);
    return end;
}

} // namespace kovel::platform
