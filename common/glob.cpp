/*
 * Compiles a glob pattern into a list of tokens and matches whole texts against it. Class members
 * of all tokens share ranges_, where each class token marks its own stretch by first and count.
 * While compiling, the unescaped literal text is gathered too, so that a pattern without wildcards
 * needs only a string comparison; any other pattern is matched token by token with backtracking.
 * Pattern and text are both read through decode, so that matching works on code points, not bytes.
 */
#include "common/glob.hpp"

#include "common/text.hpp"

namespace kovel {

namespace {

// Decodes one code point at text[i]; an invalid byte decodes to a value above U+10FFFF (one per byte),
// so it is matched only by "?", "*" and negated classes.
char32_t decode(std::string_view text, std::size_t& i) {
    const auto sequence = decode_utf8(text.substr(i));
    // Byte 0xFF gives 0x1100FF, for example, and i still moves on by one, so the callers' loops
    // come to an end.
    if (!sequence.valid)
        return 0x110000 + static_cast<unsigned char>(text[i++]);
    i += sequence.length;
    return sequence.code_point;
}

} // namespace

Result<Glob> Glob::compile(std::string_view pattern) {
    // With a valid pattern, literals and range ends are real code points, so they can't equal the
    // values that decode gives for invalid bytes in the text.
    if (!is_valid_utf8(pattern))
        return Error{"glob pattern is not valid UTF-8"};
    Glob glob;
    glob.pattern_ = std::string(pattern);
    bool has_wildcard = false;
    std::size_t i = 0;
    const std::size_t n = pattern.size();
    while (i < n) {
        const char c = pattern[i];
        Token token;
        if (c == '*') {
            ++i;
            has_wildcard = true;
            if (!glob.tokens_.empty() && glob.tokens_.back().kind == Token::Kind::star)
                continue;
            token.kind = Token::Kind::star;
        } else if (c == '?') {
            ++i;
            has_wildcard = true;
            token.kind = Token::Kind::any_char;
        } else if (c == '[') {
            has_wildcard = true;
            ++i;
            token.kind = Token::Kind::char_class;
            if (i < n && (pattern[i] == '!' || pattern[i] == '^')) {
                token.negated = true;
                ++i;
            }
            token.first = glob.ranges_.size();
            // A "]" closes the class only once a member has been read: "[]a]" holds "]" and "a",
            // while "[]" is unclosed.
            bool first_member = true;
            bool closed = false;
            while (i < n) {
                if (pattern[i] == ']' && !first_member) {
                    ++i;
                    closed = true;
                    break;
                }
                first_member = false;
                if (pattern[i] == '\\') {
                    ++i;
                    if (i >= n)
                        return Error{"glob pattern ends with a backslash"};
                }
                const char32_t low = decode(pattern, i);
                char32_t high = low;
                // A "-" makes a range only if a member follows it. In "[a-]" the next character is
                // "]", so "a" and "-" become two ranges of one character each.
                if (i + 1 < n && pattern[i] == '-' && pattern[i + 1] != ']') {
                    ++i;
                    if (pattern[i] == '\\') {
                        ++i;
                        if (i >= n)
                            return Error{"glob pattern ends with a backslash"};
                    }
                    high = decode(pattern, i);
                    if (high < low)
                        return Error{"invalid character range"};
                }
                glob.ranges_.push_back(Range{low, high});
            }
            if (!closed)
                return Error{"unclosed character class"};
            token.count = glob.ranges_.size() - token.first;
        } else {
            if (c == '\\') {
                ++i;
                if (i >= n)
                    return Error{"glob pattern ends with a backslash"};
            }
            const std::size_t start = i;
            token.kind = Token::Kind::literal;
            token.ch = decode(pattern, i);
            glob.literal_.append(pattern.substr(start, i - start));
        }
        glob.tokens_.push_back(token);
    }
    glob.literal_only_ = !has_wildcard;
    // literal_ skips the wildcards, so "a*b" would leave a misleading "ab" here.
    if (!glob.literal_only_)
        glob.literal_.clear();
    return glob;
}

bool Glob::token_matches(const Token& token, char32_t c) const {
    switch (token.kind) {
    case Token::Kind::literal:
        return token.ch == c;
    case Token::Kind::any_char:
        return true;
    case Token::Kind::char_class: {
        bool in_class = false;
        for (std::size_t k = token.first; k < token.first + token.count && !in_class; ++k)
            in_class = ranges_[k].low <= c && c <= ranges_[k].high;
        // Membership and negation must differ: "[!a]" accepts "b" (false, true) and refuses "a"
        // (true, true).
        return in_class != token.negated;
    }
    case Token::Kind::star:
        break;
    }
    return false;
}

bool Glob::matches(std::string_view text) const {
    if (literal_only_)
        return text == literal_;
    // Every token but "*" consumes exactly one character, so backtracking to the last "*" is enough.
    std::size_t ti = 0;
    std::size_t pi = 0;
    std::size_t star_pi = std::string_view::npos;
    std::size_t star_ti = 0;
    while (ti < text.size()) {
        if (pi < tokens_.size() && tokens_[pi].kind == Token::Kind::star) {
            // The star matches nothing at first; star_pi and star_ti record where to resume if
            // what follows it fails.
            star_pi = pi++;
            star_ti = ti;
            continue;
        }
        std::size_t next = ti;
        const char32_t c = decode(text, next);
        if (pi < tokens_.size() && token_matches(tokens_[pi], c)) {
            ++pi;
            ti = next;
            continue;
        }
        if (star_pi == std::string_view::npos)
            return false;
        // Retry just after the star, which now takes one more character. With "*ab" and "aab", "a"
        // matches but "b" fails on the second "a"; the star then takes the first "a" and the rest
        // matches.
        pi = star_pi + 1;
        decode(text, star_ti);
        ti = star_ti;
    }
    // The text is used up, so the tokens left over must all be stars, which can match nothing.
    while (pi < tokens_.size() && tokens_[pi].kind == Token::Kind::star)
        ++pi;
    return pi == tokens_.size();
}

bool glob_match(std::string_view pattern, std::string_view text) {
    auto glob = Glob::compile(pattern);
    return glob && glob->matches(text);
}

} // namespace kovel
