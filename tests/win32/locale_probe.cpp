// Checks the user's preferred language as the information service reports it against the expected
// tag given as the argument ("none": no language); prints what it found and exits with 1 when they differ.
// Wine derives the user's language from the POSIX locale variables that the process starts with.
#include "platform/win32/process.hpp"
#include "platform/win32/strings.hpp"
#include "services/info/os_info.hpp"

#include <cstdio>

int main() {
    auto arguments = kovel::platform::win32::command_line_arguments();
    if (arguments.size() != 2)
        return 2;
    const std::string expected = kovel::platform::win32::to_utf8(arguments[1]);
    const std::string found = kovel::services::info::preferred_locale().value_or("none");
    std::printf("preferred language: %s (expected %s)\n", found.c_str(), expected.c_str());
    return found == expected ? 0 : 1;
}
