#pragma once

#include "config/app_context.hpp"

#include <optional>
#include <span>
#include <string>

namespace kovel::app {

// The two options the program answers itself, without starting: "--help" and "--version" as the first
// argument after the program path. Gives the text for standard output, or nothing when the program is
// to start; every other argument is left as it is (a later launch hands its arguments over).
std::optional<std::string> own_option_answer(std::span<const std::string> arguments,
                                             const config::Identity& identity);

} // namespace kovel::app
