#include "platform/process.hpp"
#include "services/info/info.hpp"

#include <iterator>

namespace kovel::services::info {

bool relaunch() {
    auto program = platform::executable_file();
    if (!program)
        return false;
    // The program again, with the arguments it was started with after the program path.
    auto started_with = platform::process_arguments();
    const std::vector<std::string> arguments(
        started_with.empty() ? started_with.end() : std::next(started_with.begin()), started_with.end());
    return platform::start_program(*program, arguments).ok();
}

} // namespace kovel::services::info
