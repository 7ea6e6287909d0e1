#include "common/text.hpp"

#include <cctype>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kovel {
namespace {

TEST(Text, InvalidUtf8BecomesReplacementCharacters) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view in, out;
    };
    for (auto [in, out] :
         {Case{"plain", "plain"}, Case{"gr\xC3\xBC\xC3\x9F"sv, "gr\xC3\xBC\xC3\x9F"sv},
          Case{"\xF0\x9F\x98\x80"sv, "\xF0\x9F\x98\x80"sv},
          Case{"a\xFF"
               "b"sv,
               "a\xEF\xBF\xBD"
               "b"sv},
          Case{"\xC3"sv, "\xEF\xBF\xBD"sv},                                 // truncated
          Case{"\xE2\x82"sv, "\xEF\xBF\xBD"sv},                             // truncated, one U+FFFD
          Case{"\xC0\xAF"sv, "\xEF\xBF\xBD\xEF\xBF\xBD"sv},                 // overlong
          Case{"\xED\xA0\x80"sv, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv}, // surrogate
          Case{"\xF4\x90\x80\x80"sv, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv}, // above U+10FFFF
          Case{"x\0y"sv, "x\0y"sv}})
        EXPECT_EQ(to_valid_utf8(in), out);
}

TEST(Text, PercentDecoding) {
    EXPECT_EQ(percent_decode_utf8("/%66avicon.svg"), "/favicon.svg");
    EXPECT_EQ(percent_decode_utf8("plugin%3Aapp%7Cversion"), "plugin:app|version");
    EXPECT_EQ(percent_decode_utf8("%C3%BC%zz%4"), "\xC3\xBC%zz%4");
    EXPECT_EQ(percent_decode_utf8("%FF"), "\xEF\xBF\xBD");
    EXPECT_EQ(percent_decode_utf8("a+b%20c"), "a+b c");
}

// The textbook encoding, to check the decoder against every code point.
std::string encode(std::uint32_t c) {
    auto byte = [](unsigned value) { return static_cast<char>(value); };
    if (c < 0x80)
        return {byte(c)};
    if (c < 0x800)
        return {byte(0xC0 | (c >> 6)), byte(0x80 | (c & 0x3F))};
    if (c < 0x10000)
        return {byte(0xE0 | (c >> 12)), byte(0x80 | ((c >> 6) & 0x3F)), byte(0x80 | (c & 0x3F))};
    return {byte(0xF0 | (c >> 18)), byte(0x80 | ((c >> 12) & 0x3F)), byte(0x80 | ((c >> 6) & 0x3F)),
            byte(0x80 | (c & 0x3F))};
}

TEST(Utf8, DecodesEveryCodePointAndRejectsSurrogates) {
    for (std::uint32_t c = 0; c <= 0x10FFFF; ++c) {
        const std::string bytes = encode(c) + "tail";
        const auto sequence = decode_utf8(bytes);
        const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        ASSERT_EQ(sequence.valid, !surrogate) << std::hex << c;
        if (surrogate) {
            ASSERT_EQ(sequence.length, 1u) << std::hex << c; // ED then A0..BF: only the lead byte
            ASSERT_EQ(std::uint32_t{sequence.code_point}, 0xFFFDu);
        } else {
            ASSERT_EQ(std::uint32_t{sequence.code_point}, c);
            ASSERT_EQ(sequence.length, bytes.size() - 4);
        }
    }
}

TEST(Utf8, InvalidSequencesStandForTheirLongestPossibleStart) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view bytes;
        std::size_t length;
    };
    for (auto [bytes, length] : {
             Case{"\x80"sv, 1},             // a continuation byte alone
             Case{"\xC1\xBF"sv, 1},         // overlong two-byte lead
             Case{"\xE0\x9F\xBF"sv, 1},     // overlong three-byte form
             Case{"\xF0\x8F\xBF\xBF"sv, 1}, // overlong four-byte form
             Case{"\xF4\x90\x80\x80"sv, 1}, // beyond U+10FFFF
             Case{"\xF5\x80"sv, 1},         // never a lead byte
             Case{"\xFF"sv, 1},
             Case{"\xE2\x82"sv, 2},      // cut short
             Case{"\xF0\x9F\x98"sv, 3},  // cut short
             Case{"\xF0\x9F\x98x"sv, 3}, // ended by an ASCII character
             Case{"\xE2(\xA1"sv, 1},
         }) {
        const auto sequence = decode_utf8(bytes);
        EXPECT_FALSE(sequence.valid) << ::testing::PrintToString(bytes);
        EXPECT_EQ(sequence.length, length) << ::testing::PrintToString(bytes);
        EXPECT_EQ(std::uint32_t{sequence.code_point}, 0xFFFDu);
    }
}

TEST(Utf8, ValidityOfEveryTwoByteText) {
    for (int first = 0; first < 256; ++first)
        for (int second = 0; second < 256; ++second) {
            const std::string text{static_cast<char>(first), static_cast<char>(second)};
            const bool expected = (first < 0x80 && second < 0x80) ||
                                  (first >= 0xC2 && first <= 0xDF && second >= 0x80 && second <= 0xBF);
            ASSERT_EQ(is_valid_utf8(text), expected) << first << " " << second;
            ASSERT_EQ(to_valid_utf8(text) == text, expected) << first << " " << second;
        }
}

TEST(Text, ReplaceAllLeavesReplacedTextAlone) {
    struct Case {
        std::string text, from, to, out;
    };
    for (const auto& c : std::vector<Case>{
             {"__A__ and __A__", "__A__", "x", "x and x"},
             {"aXa", "a", "aa", "aaXaa"}, // the replacement holds the pattern: no endless loop
             {"aaa", "aa", "b", "ba"},    // left to right, without overlaps
             {"none here", "__A__", "x", "none here"},
             {"\u2028", "\u2028", "\\u2028", "\\u2028"},
         }) {
        std::string text = c.text;
        replace_all(text, c.from, c.to);
        EXPECT_EQ(text, c.out) << c.text;
    }
}

// The C library's classes in the "C" locale are the oracle for the ASCII helpers.
TEST(Text, AsciiHelpersAgreeWithTheCLocaleOnEveryByte) {
    for (int c = -1; c < 256; ++c) {
        const bool ascii = c >= 0 && c < 0x80;
        EXPECT_EQ(is_ascii_alpha(c), ascii && std::isalpha(c) != 0) << c;
        EXPECT_EQ(is_ascii_digit(c), ascii && std::isdigit(c) != 0) << c;
        EXPECT_EQ(is_ascii_hex_digit(c), ascii && std::isxdigit(c) != 0) << c;
        if (c >= 0) {
            const char ch = static_cast<char>(c);
            EXPECT_EQ(ascii_lower(ch), ascii ? static_cast<char>(std::tolower(c)) : ch) << c;
        }
    }
    EXPECT_TRUE(equals_ignoring_ascii_case("Content-TYPE", "content-type"));
    EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\x9C", "\xC3\xBC")); // no case folding beyond ASCII
    EXPECT_FALSE(equals_ignoring_ascii_case("ab", "abc"));
}

TEST(Text, HttpTokenCharactersAreVisibleAsciiButSeparators) {
    const std::string_view separators = "\"(),/:;<=>?@[\\]{}";
    for (int c = 0; c < 256; ++c) {
        const bool visible = c > 0x20 && c < 0x7F;
        const bool expected = visible && separators.find(static_cast<char>(c)) == std::string_view::npos;
        EXPECT_EQ(is_http_token_char(static_cast<char>(c)), expected) << c;
    }
}

} // namespace
} // namespace kovel
