#pragma once

#include "common/result.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kovel {

// Z85, the ZeroMQ base-85 text form: every 4 bytes, read big-endian, become 5 characters, most
// significant digit first. The byte count must be a multiple of 4.
Result<std::string> z85_encode(std::span<const std::uint8_t> bytes);

// The reverse of z85_encode; fails on a length that is not a multiple of 5, a character outside the
// alphabet, or a 5-character group whose value does not fit in 32 bits.
Result<std::vector<std::uint8_t>> z85_decode(std::string_view text);

} // namespace kovel
