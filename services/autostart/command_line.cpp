/*
 * Joins the parts as given, without quoting; with no arguments the line still ends in a space.
 */
#include "services/autostart/autostart.hpp"

namespace kovel::services::autostart {

std::string command_line(const std::string& executable, const std::vector<std::string>& arguments) {
    std::string line = executable + " ";
    for (size_t i = 0; i < arguments.size(); ++i)
        line += (i ? " " : "") + arguments[i];
    return line;
}

} // namespace kovel::services::autostart
