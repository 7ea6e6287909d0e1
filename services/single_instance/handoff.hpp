#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kovel::services::single_instance {

// What a later launch hands to the running instance.
struct Handoff {
    std::string working_directory;
    std::vector<std::string> arguments; // the program path first
};

// The wire form: the working directory, "|", the arguments joined with "|", then one NUL byte.
// Nothing is escaped, so a "|" inside an argument splits it on the receiving side.
std::string build_handoff_payload(std::string_view working_directory,
                                  const std::vector<std::string>& arguments);

// Reads a payload up to its first NUL byte; invalid UTF-8 becomes U+FFFD.
Handoff parse_handoff_payload(std::span<const std::uint8_t> payload);

} // namespace kovel::services::single_instance
