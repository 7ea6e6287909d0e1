/*
 * Converts text between UTF-8 and the UTF-16 that Windows uses, checks UTF-16 for unpaired
 * surrogates, and turns system error codes into readable errors. Both directions work through
 * single code points, and damaged input is repaired instead of reported. Callers that must not
 * lose data can test it first with is_valid_utf16.
 */
#include "common/win32/strings.hpp"

#include "common/text.hpp"
#include "common/win32/windows.hpp"

namespace kovel::win32 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(wchar_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(wchar_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Expects a code point of at most 0x10FFFF that is no surrogate; to_utf8 replaces lone surrogates
// before they get here.
void append_utf8(std::string& out, char32_t code_point) {
    auto byte = [&](unsigned value) { out.push_back(static_cast<char>(value)); };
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
    // The loop below makes no checks: it derives the length from the lead byte and reads that many
    // bytes, so a sequence cut short would make it read past the end.
    const std::string valid = to_valid_utf8(utf8);
    std::wstring out;
    out.reserve(valid.size());
    for (size_t i = 0; i < valid.size();) {
        auto lead = static_cast<unsigned char>(valid[i]);
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask drops the length marker: for lead 0xE2, length is 3, the mask 0xFF >> 4 is
        // 0x0F, and 2 remains.
        char32_t code_point = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (size_t k = 1; k < length; ++k)
            code_point = (code_point << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
        i += length;
        if (code_point >= 0x10000) {
            // For example, U+1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D and whose
            // lower ten bits 0x200 give 0xDE00.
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
        // The bounds test comes before the look at the next unit, so a high surrogate at the very
        // end counts as lone.
        if (is_high_surrogate(unit) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
            append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(utf16[i + 1]) - 0xDC00));
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, static_cast<char32_t>(unit));
        }
    }
    return out;
}

// Uses the same pairing rule as to_utf8, so true means that to_utf8 would replace nothing. Empty
// text is valid.
bool is_valid_utf16(std::wstring_view utf16) {
    for (size_t i = 0; i < utf16.size(); ++i) {
        if (is_high_surrogate(utf16[i]) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1]))
            ++i;
        else if (is_high_surrogate(utf16[i]) || is_low_surrogate(utf16[i]))
            return false;
    }
    return true;
}

Error os_error(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer to its own block, hence the cast of
    // &buffer. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are passed for
    // them.
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                        FORMAT_MESSAGE_IGNORE_INSERTS,
                                    nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring message = length ? std::wstring(buffer, length) : std::wstring(L"Unknown error");
    ::LocalFree(buffer);
    // The system's messages end with a line break.
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
        message.pop_back();
    return make_error(to_utf8(message) + " (os error " + std::to_string(code) + ")");
}

} // namespace kovel::win32
