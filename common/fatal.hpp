#pragma once

#include <string_view>

namespace kovel {

// Writes `message` to standard error and ends the process at once, without clean-up.
[[noreturn]] void fatal(std::string_view message);

} // namespace kovel
