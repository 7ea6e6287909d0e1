#pragma once

#include "common/result.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace kovel {

// Decompresses one complete Brotli stream into a new buffer.
Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const unsigned char> compressed);

} // namespace kovel
