#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovel {

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Decodes %XX escapes (other bytes pass through); the result is made valid UTF-8.
std::string percent_decode_utf8(std::string_view text);

// A plain decimal number ("42"; no sign, no spaces) that fits 32 bits.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

} // namespace kovel
