/*
 * Converts between UTF-8 and UTF-16 one code point at a time. Neither direction reports an error:
 * what is malformed becomes U+FFFD, so a round trip of such text does not give back the input.
 * is_valid_utf16 tells beforehand whether to_utf8 would have to replace anything.
 */
#include "platform/win32/strings.hpp"

#include "common/text.hpp"

namespace kovel::platform::win32 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(wchar_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(wchar_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void append_utf8(std::string& out, char32_t code_point) {
    auto byte = [&](unsigned value) { out.push_back(static_cast<char>(value)); };
    // The branches cover code points that fit in 7, 11, 16 and 21 bits; the lead byte takes the
    // top bits and each later byte six more. U+20AC takes three bytes: E2 82 AC.
    if (code_point < 0x80) {
        byte(code_point);
    } else if (code_point < 0x800) {
        byte(0xC0 | (code_point >> 6));
        byte(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        byte(0xE0 | (code_point >> 12));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    } else {
        byte(0xF0 | (code_point >> 18));
        byte(0x80 | ((code_point >> 12) & 0x3F));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    }
}

} // namespace

std::wstring to_utf16(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const Utf8Sequence sequence = decode_utf8(utf8);
        utf8.remove_prefix(sequence.length);
        char32_t code_point = sequence.code_point; // U+FFFD where not valid
        if (code_point >= 0x10000) {
            // U+1F600 leaves 0xF600, whose top ten bits give 0xD83D and low ten bits 0xDE00.
            code_point -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (code_point >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (code_point & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(code_point));
        }
    }
    return out;
}

std::string to_utf8(std::wstring_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        wchar_t unit = utf16[i];
        // The length check comes before the look at the next unit, so a high surrogate at the very
        // end counts as unpaired.
        if (is_high_surrogate(unit) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
            append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(utf16[i + 1]) - 0xDC00));
            // The low half is used up already; without this step it would be replaced as unpaired.
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, static_cast<char32_t>(unit));
        }
    }
    return out;
}

bool is_valid_utf16(std::wstring_view utf16) {
    for (size_t i = 0; i < utf16.size(); ++i) {
        if (is_high_surrogate(utf16[i]) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1]))
            ++i;
        else if (is_high_surrogate(utf16[i]) || is_low_surrogate(utf16[i]))
            return false;
    }
    return true;
}

} // namespace kovel::platform::win32
