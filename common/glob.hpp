#pragma once

// Glob patterns for labels (window and web-view labels), matched against the whole text:
//   *        any run of characters, including none (also "/"; "**" is the same as "*")
//   ?        exactly one character
//   [abc]    one of the listed characters; ranges such as [a-z0-9]; "]" right after "[" (or after
//            the negation mark) is literal; a "-" first or last is literal
//   [!a-z]   negation: one character not listed ("[^a-z]" too)
//   \x       the character x itself, outside and inside classes
// Any other character matches itself, case-sensitively, so a plain label like "main" matches only
// "main". Characters are UTF-8 code points.

#include "common/result.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kovel {

class Glob {
public:
    // Errors: "unclosed character class", "invalid character range", "glob pattern ends with a
    // backslash", "glob pattern is not valid UTF-8".
    static Result<Glob> compile(std::string_view pattern);

    bool matches(std::string_view text) const;

    const std::string& pattern() const { return pattern_; }

private:
    struct Range {
        char32_t low;
        char32_t high;
    };
    struct Token {
        enum class Kind { literal, any_char, star, char_class } kind = Kind::literal;
        char32_t ch = 0;       // literal
        bool negated = false;  // char_class
        std::size_t first = 0; // char_class: ranges_[first, first + count)
        std::size_t count = 0;
    };

    bool token_matches(const Token& token, char32_t c) const;

    std::string pattern_;
    std::vector<Token> tokens_;
    std::vector<Range> ranges_;
    bool literal_only_ = false; // no wildcard at all: compare with literal_
    std::string literal_;
};

// Whole-string glob match; false if the pattern is malformed.
bool glob_match(std::string_view pattern, std::string_view text);

} // namespace kovel
