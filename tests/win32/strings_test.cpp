/*
 * Checks that text goes between UTF-8 and UTF-16 without loss, that malformed text comes out with
 * U+FFFD where it is broken, and that os_error gives a one-line message ending in its code.
 */
#include "platform/error.hpp"
#include "platform/win32/strings.hpp"
#include "platform/win32/windows.hpp"

#include <gtest/gtest.h>

namespace kovel::platform::win32 {
namespace {

TEST(Utf16, RoundTripsEveryPlane) {
    // ASCII, two-byte, three-byte and four-byte (surrogate pair) characters.
    const std::string text = "C:\\Users\\J\xC3\xBCrg \xE2\x82\xAC \xF0\x9F\x98\x80";
    const std::wstring wide = to_utf16(text);
    EXPECT_EQ(wide, L"C:\\Users\\J\u00FCrg \u20AC \U0001F600");
    EXPECT_EQ(to_utf8(wide), text);
}

TEST(Utf16, ReplacesWhatIsNotUnicodeText) {
    // The literal is split because \xBD would otherwise take the b as a further hex digit.
    EXPECT_EQ(to_utf8(std::wstring{L'a', wchar_t(0xD800), L'b'}), "a\xEF\xBF\xBD"
                                                                  "b");
    // A pair in the wrong order is two lone surrogates, each replaced by its own EF BF BD.
    EXPECT_EQ(to_utf8(std::wstring{wchar_t(0xDC00), wchar_t(0xD83D)}), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(to_utf16("a\xFF"
                       "b"),
              L"a\uFFFDb");
    EXPECT_FALSE(is_valid_utf16(std::wstring{L'x', wchar_t(0xDE00)}));
    EXPECT_FALSE(is_valid_utf16(std::wstring{wchar_t(0xD83D)}));
    EXPECT_TRUE(is_valid_utf16(L"x\U0001F600"));
}

TEST(OsError, SystemMessageWithoutLineBreakThenCode) {
    std::string text = platform::os_error(ERROR_FILE_NOT_FOUND).message;
    const std::string suffix = " (os error 2)";
    // Only the ending is compared below, since the system's own text depends on its language.
    ASSERT_GT(text.size(), suffix.size());
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.front(), ' ');
}

} // namespace
} // namespace kovel::platform::win32
