/*
 * Decides from the first argument alone whether a launch is answered with text, which it builds
 * from the identity it is given, or goes on to start the program.
 */
#include "app/command_line.hpp"

namespace kovel::app {

std::optional<std::string> own_option_answer(std::span<const std::string> arguments,
                                             const config::Identity& identity) {
    // front() on an empty span is undefined, so a launch without arguments has to leave before the
    // comparisons below.
    if (arguments.empty())
        return std::nullopt;
    const std::string version_line = identity.product_name + " " + identity.version + "\n";
    if (arguments.front() == "--version")
        return version_line;
    if (arguments.front() == "--help")
        return version_line + "\nUsage: " + identity.executable_name +
               " [--help | --version]\n\n"
               "Opens " +
               identity.product_name +
               " in a window of its own. When it is already running, its window comes to the front\n"
               "instead. Arguments other than the options below are handed to the running window.\n\n"
               "  --help     print this text and exit\n"
               "  --version  print the product name and version and exit\n";
    return std::nullopt;
}

} // namespace kovel::app
