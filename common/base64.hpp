#pragma once

#include "common/result.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kovel {

// Base64 with the standard alphabet ("+", "/") and "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Accepts only the canonical form: padding to a multiple of 4 characters, unused bits of the last
// symbol zero, no whitespace or other characters. The error message names what is wrong.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// Initialises libsodium once per process, from any thread; ends the process if that fails. Every
// function here that calls into libsodium calls it first.
void ensure_sodium_initialized();

} // namespace kovel
