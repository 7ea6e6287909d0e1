#include "common/text.hpp"

#include <gtest/gtest.h>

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

} // namespace
} // namespace kovel
