#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovel {

// One UTF-8 sequence at the start of a text.
struct Utf8Sequence {
    char32_t code_point; // U+FFFD when the sequence is not valid
    std::size_t length;  // its bytes; when not valid, the bytes that one U+FFFD stands for (at least 1)
    bool valid;
};

// Decodes the sequence at the start of `text`, which must not be empty. Overlong forms, UTF-16
// surrogates and values beyond U+10FFFF are not valid.
Utf8Sequence decode_utf8(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Text made safe for XML and HTML: element content and quoted attribute values.
std::string escape_markup(std::string_view text);

// Decodes %XX escapes (other bytes pass through); the result is made valid UTF-8.
std::string percent_decode_utf8(std::string_view text);

// A plain decimal number ("42"; no sign, no spaces) that fits 32 bits.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Replaces each occurrence of `from` (not empty) with `to`, left to right; replaced text is not searched
// again.
void replace_all(std::string& text, std::string_view from, std::string_view to);

// A character that an HTTP token (a header name, a media type's type and subtype) may hold.
bool is_http_token_char(char c);

// ASCII classes and case; other values (bytes above 0x7F, negative ones such as an end marker) are in
// no class and keep their case.
constexpr bool is_ascii_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_digit(int c) {
    return c >= '0' && c <= '9';
}
constexpr bool is_ascii_hex_digit(int c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace kovel
