/*
 * Checks glob matching through its two entries: glob_match, which takes pattern and text at once,
 * and Glob::compile, which yields a reusable matcher or an error. A table of cases runs through
 * both and must give the same result. Separate tests cover malformed patterns, text that is not
 * UTF-8, and patterns with many stars.
 */
#include "common/glob.hpp"

#include <gtest/gtest.h>
#include <string>

namespace kovel {
namespace {

struct GlobCase {
    const char* pattern;
    const char* text;
    bool expected;
};

const GlobCase kGlobCases[] = {
    // Plain labels match only themselves, case-sensitively and as a whole.
    {"main", "main", true},
    {"main", "Main", false},
    {"main", "MAIN", false},
    {"main", "main ", false},
    {"main", " main", false},
    {"main", "mai", false},
    {"main", "mainx", false},
    {"main", "", false},
    {"", "", true},
    {"", "main", false},
    {"window-1", "window-1", true},
    // "*": any run of characters, "/" included.
    {"*", "", true},
    {"*", "anything at all", true},
    {"ma*", "main", true},
    {"ma*", "ma", true},
    {"ma*", "m", false},
    {"*n", "main", true},
    {"*n", "mainx", false},
    {"m*n", "mn", true},
    {"m*n", "main", true},
    {"m*n", "mainx", false},
    {"*a*", "banana", true},
    {"*a*a*a*", "banana", true},
    {"*a*a*a*a*", "banana", false},
    {"window-*", "window-1", true},
    {"window-*", "window", false},
    {"*/*", "a/b", true},
    {"**", "abc", true},
    {"a**b", "ab", true},
    // "?": exactly one character (code point).
    {"?", "a", true},
    {"?", "", false},
    {"?", "ab", false},
    {"m??n", "main", true},
    {"m??n", "man", false},
    {"?", "\xC3\xA9", true},
    {"??", "\xC3\xA9", false},
    {"caf?", "caf\xC3\xA9", true},
    // Character classes, ranges and negation.
    {"[abc]", "b", true},
    {"[abc]", "d", false},
    {"[abc]", "", false},
    {"[a-c]x", "bx", true},
    {"[a-c]x", "dx", false},
    {"[a-cx-z0-9]", "y", true},
    {"[a-cx-z0-9]", "5", true},
    {"[a-cx-z0-9]", "m", false},
    {"[!a-c]", "d", true},
    {"[!a-c]", "a", false},
    {"[^a-c]", "d", true},
    {"[^a-c]", "b", false},
    {"[]]", "]", true},
    {"[]a]", "a", true},
    {"[!]]", "a", true},
    {"[!]]", "]", false},
    {"[a-]", "-", true},
    {"[-a]", "-", true},
    {"[*?]", "*", true},
    {"[*?]", "x", false},
    {"[\xC3\xA9-\xC3\xAA]", "\xC3\xA9", true},
    {"[\xC3\xA9-\xC3\xAA]", "e", false},
    {"win[0-9]*", "win7-main", true},
    // Backslash escapes.
    {"\\*", "*", true},
    {"\\*", "a", false},
    {"a\\?b", "a?b", true},
    {"a\\?b", "axb", false},
    {"\\[a]", "[a]", true},
    {"[\\]]", "]", true},
    {"[\\!a]", "!", true},
    {"\\\\", "\\", true},
    {"\\m\\a\\i\\n", "main", true},
};

// Holds no state; TEST_P needs a fixture class that carries the parameter.
class GlobTest : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobTest, MatchesWholeText) {
    const GlobCase& c = GetParam();
    EXPECT_EQ(glob_match(c.pattern, c.text), c.expected) << c.pattern << " vs " << c.text;
    auto glob = Glob::compile(c.pattern);
    // Fatal on failure, because the lines below dereference the result.
    ASSERT_TRUE(glob.ok()) << glob.error().message;
    EXPECT_EQ(glob->matches(c.text), c.expected);
    // The compiled glob gives back the pattern as written, escapes included.
    EXPECT_EQ(glob->pattern(), c.pattern);
}

// Makes one test of each table row; without it the TEST_P body would have no rows to run on.
INSTANTIATE_TEST_SUITE_P(Table, GlobTest, testing::ValuesIn(kGlobCases));

TEST(Glob, MalformedPatternsAreErrors) {
    // "[]" and "[!]" are unclosed because their "]" counts as the first member. A trailing
    // backslash inside an open class is reported as the backslash, not as the missing bracket.
    struct {
        const char* pattern;
        const char* message;
    } const cases[] = {
        {"[abc", "unclosed character class"},
        {"[", "unclosed character class"},
        {"[]", "unclosed character class"},
        {"[!]", "unclosed character class"},
        {"main\\", "glob pattern ends with a backslash"},
        {"[a\\", "glob pattern ends with a backslash"},
        {"[a-\\", "glob pattern ends with a backslash"},
        {"[z-a]", "invalid character range"},
        {"ma\xFFin", "glob pattern is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        auto glob = Glob::compile(c.pattern);
        ASSERT_FALSE(glob.ok()) << c.pattern;
        EXPECT_EQ(glob.error().message, c.message) << c.pattern;
        // glob_match returns a bare bool, so a malformed pattern shows up there as no match, even
        // against its own text.
        EXPECT_FALSE(glob_match(c.pattern, "")) << c.pattern;
        EXPECT_FALSE(glob_match(c.pattern, c.pattern)) << c.pattern;
    }
}

TEST(Glob, InvalidUtf8TextIsMatchedBytewise) {
    // A byte that forms no valid sequence counts as one character, so "?" takes a lone 0xFF and
    // "[!a]" a lone 0xC3. This holds for the text alone; in a pattern such a byte is an error.
    EXPECT_TRUE(glob_match("?", "\xFF"));
    EXPECT_TRUE(glob_match("a*", "a\xFF\xFE"));
    EXPECT_FALSE(glob_match("main", "ma\xFFn"));
    EXPECT_TRUE(glob_match("[!a]", "\xC3"));
}

TEST(Glob, ManyStarsStayFast) {
    // The text has no "b", so a matcher that tried every way to share it out among the stars would
    // take practically forever to fail. No time is asserted: a slow matcher would show as a test
    // that hangs.
    const std::string text(10000, 'a');
    EXPECT_FALSE(glob_match("*a*a*a*a*a*a*a*a*a*a*b", text));
    EXPECT_TRUE(glob_match("*a*a*a*a*a*a*a*a*a*a", text));
}

} // namespace
} // namespace kovel
