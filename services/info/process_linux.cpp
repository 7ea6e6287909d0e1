#include "platform/linux/spawn_arguments.hpp"
#include "platform/process.hpp"
#include "services/info/info.hpp"

#include <iterator>
#include <spawn.h>
#include <string>
#include <unistd.h> // environ
#include <vector>

namespace kovel::services::info {

bool relaunch() {
    auto path = platform::executable_file();
    if (!path)
        return false;

    // The program again, with the arguments it was started with after the program path.
    std::vector<std::string> words{path->string()};
    auto started_with = platform::process_arguments();
    if (!started_with.empty())
        words.insert(words.end(), std::next(started_with.begin()), started_with.end());
    const SpawnArguments arguments(std::move(words));

    pid_t child = 0;
    return ::posix_spawn(&child, arguments.program(), nullptr, nullptr, arguments.argv(), environ) == 0;
}

} // namespace kovel::services::info
