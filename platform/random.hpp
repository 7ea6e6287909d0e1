#pragma once

#include "common/result.hpp"

#include <cstdint>
#include <span>

namespace kovel::platform {

// Fills `bytes` from the operating system's cryptographic random source. On failure the error's
// message is the operating system's description of the cause.
Result<void> fill_random(std::span<std::uint8_t> bytes);

} // namespace kovel::platform
