#include "common/text.hpp"

#include <charconv>
#include <cstdint>

namespace kovel {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
size_t valid_sequence_length(std::string_view s) {
    auto byte = [&](size_t i) { return static_cast<std::uint8_t>(s[i]); };
    auto continuation = [&](size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
    std::uint8_t lead = byte(0);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2))
            return 0;
        std::uint8_t second = byte(1);
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F))
            return 0; // overlong form or UTF-16 surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        std::uint8_t second = byte(1);
        if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
            return 0; // overlong form or beyond U+10FFFF
        return 4;
    }
    return 0;
}

// How many bytes of an invalid sequence one U+FFFD stands for: the lead byte and the continuation
// bytes that could still have completed it ("maximal subpart" practice).
size_t invalid_sequence_length(std::string_view s) {
    auto lead = static_cast<std::uint8_t>(s[0]);
    size_t expected = lead >= 0xF0 && lead <= 0xF4   ? 4
                      : lead >= 0xE0 && lead <= 0xEF ? 3
                      : lead >= 0xC2                 ? 2
                                                     : 1;
    size_t length = 1;
    while (length < expected && length < s.size()) {
        auto next = static_cast<std::uint8_t>(s[length]);
        std::uint8_t low = 0x80, high = 0xBF;
        if (length == 1) {
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
            else if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        }
        if (next < low || next > high)
            break;
        ++length;
    }
    return length;
}

} // namespace

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        if (size_t n = valid_sequence_length(bytes)) {
            out.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
        } else {
            out.append("\xEF\xBF\xBD");
            bytes.remove_prefix(invalid_sequence_length(bytes));
        }
    }
    return out;
}

std::string percent_decode_utf8(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        int high, low;
        if (text[i] == '%' && i + 2 < text.size() && (high = hex_value(text[i + 1])) >= 0 &&
            (low = hex_value(text[i + 2])) >= 0) {
            bytes.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            bytes.push_back(text[i]);
        }
    }
    return to_valid_utf8(bytes);
}

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

} // namespace kovel
