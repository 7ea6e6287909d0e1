/*
 * Checks, repairs and converts text for the other code. decode_utf8 is the core of the UTF-8 part:
 * is_valid_utf8 and to_valid_utf8 walk a text by repeatedly decoding at its front and advancing by
 * the returned length, which is at least 1, so both loops end. percent_decode_utf8 first undoes
 * the escapes into raw bytes and then repairs the whole result. The remaining functions are
 * independent helpers, and nothing here keeps state between calls.
 */
#include "common/text.hpp"

#include <algorithm>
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

} // namespace

Utf8Sequence decode_utf8(std::string_view text) {
    const auto lead = static_cast<std::uint8_t>(text[0]);
    if (lead < 0x80)
        return {lead, 1, true};
    const size_t expected = lead >= 0xF0 && lead <= 0xF4   ? 4
                            : lead >= 0xE0 && lead <= 0xEF ? 3
                            : lead >= 0xC2 && lead <= 0xDF ? 2
                                                           : 1; // never a lead byte
    // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes.
    // For E2 82 AC the lead gives 2, the next byte makes it 0x82 and the last 0x20AC.
    char32_t code_point = lead & (0x7F >> expected);
    // The second byte's range also rules out overlong forms, surrogates and values beyond U+10FFFF; an
    // invalid sequence stands for its lead byte and the continuation bytes that could still have completed
    // it ("maximal subpart" practice).
    size_t length = 1;
    while (length < expected && length < text.size()) {
        auto next = static_cast<std::uint8_t>(text[length]);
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
        code_point = (code_point << 6) | (next & 0x3F);
        ++length;
    }
    // A lone continuation byte ends here with length 1, and a text cut off after E2 82 with length
    // 2, so the caller skips both bytes as one error.
    if (expected == 1 || length < expected)
        return {0xFFFD, length, false};
    return {code_point, length, true};
}

bool is_valid_utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto sequence = decode_utf8(text.substr(i));
        if (!sequence.valid)
            return false;
        i += sequence.length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const auto sequence = decode_utf8(bytes);
        if (sequence.valid)
            out.append(bytes.substr(0, sequence.length));
        else
            out.append("\xEF\xBF\xBD");
        bytes.remove_prefix(sequence.length);
    }
    return out;
}

std::string percent_decode_utf8(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        int high, low;
        // Both digits must lie inside the text, so "%4" at the end passes through unchanged. The
        // assignments inside the condition run left to right, so low is read only once high is
        // known to be a digit.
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
    // from_chars stops at the first non-digit, so the end check is what rejects "42x"; overflow is
    // reported through ec.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // Resuming behind the inserted text lets "a" become "aa" without matching its own output
    // forever.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool is_http_token_char(char c) {
    return is_ascii_alpha(c) || is_ascii_digit(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string escape_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace kovel
