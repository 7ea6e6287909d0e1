/*
 * Turns pattern text into tokens, splits a constructor string into its URL components, and parses
 * one component's tokens into parts, which can be written back as a canonical pattern string. The
 * tokenizer serves both parsers: leniently for the whole string, where URL delimiters would be
 * syntax errors, and strictly for a single component. The constructor parser slices the original
 * text at token offsets, so its results still contain escapes and braces and must be tokenized
 * again. Literal text passes through an encoding callback chosen per component. Tokens are views
 * into the input, which has to outlive them.
 */
#include "common/url_pattern_parser.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <utility>

namespace kovel::url_pattern_syntax {

namespace {

// Group names are identifiers: [A-Za-z$_] then [A-Za-z0-9$_]*. The standard allows any Unicode
// ID_Start / ID_Continue code point too; lacking the tables, every non-ASCII code point is accepted.
bool is_name_start(unsigned char c) {
    // Lead and continuation bytes are both at least 0x80, so a multi-byte character in a name is
    // taken whole.
    return is_ascii_alpha(c) || c == '$' || c == '_' || c >= 0x80;
}
// Digits are allowed only after the first character. Names written in a pattern therefore can't
// collide with the numbers "0", "1" and so on that unnamed wildcards receive.
bool is_name_part(unsigned char c) {
    return is_name_start(c) || is_ascii_digit(c);
}

// Looks at the first byte only and doesn't check the bytes that follow. Callers limit the result
// to what is left of the input, so a cut-off sequence can't lead past the end.
std::size_t utf8_sequence_length(unsigned char lead) {
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

} // namespace

Error pattern_error(std::string message) {
    return Error{"invalid URL pattern: " + std::move(message)};
}

// ---------------------------------------------------------------------------------------------
// Tokenizer

Result<std::vector<Token>> tokenize(std::string_view input, Policy policy) {
    // A token's index is where its source text begins, while its value leaves out the syntax
    // around it: no backslash for an escaped character, no colon for a name, no parentheses for a
    // regexp. Slicing by index thus keeps the syntax, and reading the value drops it.
    std::vector<Token> tokens;
    std::size_t i = 0;
    const std::size_t n = input.size();
    // Records i as the token's index before moving it to next, so i must still stand at the
    // token's first byte when this is called.
    auto add = [&](TokenType type, std::size_t next, std::size_t value_pos, std::size_t value_length) {
        tokens.push_back(Token{type, i, input.substr(value_pos, value_length)});
        i = next;
    };
    // Strict: an error. Lenient: an invalid-char token holding the offending text.
    auto tokenizing_error = [&](std::size_t next, std::size_t value_pos,
                                const char* what) -> std::optional<Error> {
        // A strict caller gets the error to return. Otherwise the offending text becomes a token
        // and i moves on, so the caller only has to continue its loop.
        if (policy == Policy::strict)
            return pattern_error(std::string(what) + " at offset " + std::to_string(value_pos));
        add(TokenType::invalid_char, next, value_pos, next - value_pos);
        return std::nullopt;
    };

    while (i < n) {
        const auto c = static_cast<unsigned char>(input[i]);
        if (c == '*') {
            add(TokenType::asterisk, i + 1, i, 1);
        } else if (c == '+' || c == '?') {
            add(TokenType::other_modifier, i + 1, i, 1);
        } else if (c == '\\') {
            // A backslash as the last byte has nothing to escape. i < n holds here, so n - 1
            // doesn't wrap.
            if (i == n - 1) {
                if (auto error = tokenizing_error(i + 1, i, "backslash at the end"))
                    return std::move(*error);
                continue;
            }
            const std::size_t length =
                std::min(utf8_sequence_length(static_cast<unsigned char>(input[i + 1])), n - i - 1);
            add(TokenType::escaped_char, i + 1 + length, i + 1, length);
        } else if (c == '{') {
            add(TokenType::open, i + 1, i, 1);
        } else if (c == '}') {
            add(TokenType::close, i + 1, i, 1);
        } else if (c == ':') {
            // In "localhost:5173" the 5 can't start a name, so j stays at i + 1 and a lenient
            // caller gets a ":" token that can separate host and port. In "/:page" the loop runs
            // over "page" and a name token results.
            std::size_t j = i + 1;
            while (j < n && (j == i + 1 ? is_name_start(static_cast<unsigned char>(input[j]))
                                        : is_name_part(static_cast<unsigned char>(input[j]))))
                ++j;
            if (j == i + 1) {
                if (auto error = tokenizing_error(i + 1, i, "missing group name after ':'"))
                    return std::move(*error);
                continue;
            }
            add(TokenType::name, j, i + 1, j - i - 1);
        } else if (c == '(') {
            // Finds the closing parenthesis by counting depth, without interpreting the
            // expression. A failure is noted first and handled after the loop, so strict and
            // lenient callers share one exit.
            std::size_t depth = 1;
            std::size_t pos = i + 1;
            const std::size_t start = pos;
            const char* failure = nullptr;
            while (pos < n) {
                const auto ch = static_cast<unsigned char>(input[pos]);
                if (ch >= 0x80) {
                    failure = "non-ASCII character in a regular expression";
                    break;
                }
                if (pos == start && ch == '?') {
                    failure = "regular expression starting with '?'";
                    break;
                }
                // Skips the escaped character together with its backslash, so that "\)" doesn't
                // close the group. The end test must come first, as the next byte is read.
                if (ch == '\\') {
                    if (pos == n - 1 || static_cast<unsigned char>(input[pos + 1]) >= 0x80) {
                        failure = "bad escape in a regular expression";
                        break;
                    }
                    pos += 2;
                    continue;
                }
                if (ch == ')') {
                    if (--depth == 0) {
                        ++pos;
                        break;
                    }
                } else if (ch == '(') {
                    // An inner parenthesis is accepted only when "?" follows, as in "(?:"; the end
                    // test again guards the byte after it.
                    ++depth;
                    if (pos == n - 1 || input[pos + 1] != '?') {
                        failure = "capturing group inside a regular expression";
                        break;
                    }
                }
                ++pos;
            }
            if (!failure && depth != 0)
                failure = "unbalanced parenthesis";
            // pos is now just past the closing parenthesis. For "(.*)" at offset 0, start is 1 and
            // pos is 4, giving a length of 2; for "()" it is 0.
            if (!failure && pos - start - 1 == 0)
                failure = "empty regular expression";
            if (failure) {
                // In lenient mode only the "(" becomes an invalid-char token, and scanning resumes
                // directly after it, so delimiters inside the failed group are still seen.
                if (auto error = tokenizing_error(start, i, failure))
                    return std::move(*error);
                continue;
            }
            add(TokenType::regexp, pos, start, pos - start - 1);
        } else {
            // Takes a whole UTF-8 character as one token, so slicing at token offsets doesn't cut
            // a character in two.
            const std::size_t length = std::min(utf8_sequence_length(c), n - i);
            add(TokenType::character, i + length, i, length);
        }
    }
    // This closing token exists even for empty input. Its index n marks the end of the last
    // component, and both parsers use it to notice the end.
    tokens.push_back(Token{TokenType::end, n, {}});
    return tokens;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Escaping

std::string escape_pattern_string(std::string_view input) {
    // Covers the characters that the tokenizer treats as syntax, and ")". Bytes of multi-byte
    // characters match none of the cases and pass through unchanged.
    std::string out;
    for (const char c : input) {
        switch (c) {
        case '+':
        case '*':
        case '?':
        case ':':
        case '{':
        case '}':
        case '(':
        case ')':
        case '\\':
            out.push_back('\\');
            break;
        default:
            break;
        }
        out.push_back(c);
    }
    return out;
}

// Needed to write the delimiter inside a regular expression, where "." turns into "\." and "/"
// into "\/".
std::string escape_regexp_string(std::string_view input) {
    std::string out;
    for (const char c : input) {
        switch (c) {
        case '.':
        case '+':
        case '*':
        case '?':
        case '^':
        case '$':
        case '{':
        case '}':
        case '(':
        case ')':
        case '[':
        case ']':
        case '|':
        case '/':
        case '\\':
            out.push_back('\\');
            break;
        default:
            break;
        }
        out.push_back(c);
    }
    return out;
}

constexpr std::string_view kFullWildcardRegexp = ".*";

// Takes a reference because the returned view points at the argument, which must outlive it. A
// zero character means that no delimiter is set and gives an empty view.
std::string_view char_view(const char& c) {
    return c ? std::string_view(&c, 1) : std::string_view{};
}

// Gives "[^\.]+?" for a hostname, "[^\/]+?" for a special pathname and "[^]+?" without a
// delimiter. The parser compares group text with this spelling and the generator writes it, so
// what is generated parses back to a segment wildcard.
std::string segment_wildcard_regexp(const Options& options) {
    return "[^" + escape_regexp_string(char_view(options.delimiter)) + "]+?";
}

const char* modifier_string(Modifier modifier) {
    switch (modifier) {
    case Modifier::optional:
        return "?";
    case Modifier::zero_or_more:
        return "*";
    case Modifier::one_or_more:
        return "+";
    case Modifier::none:
        break;
    }
    return "";
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Encoding callbacks (canonicalisation of the literal text of each component)

Result<std::string> encode_protocol(std::string_view value) {
    // Receives pieces of a scheme rather than a whole one: "http{s}?" calls this with "http" and
    // then "s". That is why only the character set is checked, not what a scheme must start with.
    // Lower-casing makes the literal comparable with Url::scheme().
    std::string out;
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (!(is_ascii_alpha(u) || is_ascii_digit(u) || c == '+' || c == '-' || c == '.'))
            return pattern_error("invalid scheme '" + std::string(value) + "'");
        out.push_back(ascii_lower(c));
    }
    return out;
}

Result<std::string> encode_userinfo(std::string_view value) {
    return url_detail::percent_encode(value, url_detail::EncodeSet::userinfo);
}

Result<std::string> encode_hostname(std::string_view value) {
    // Encoders also receive the prefix and suffix of each wildcard, which are often empty, so
    // empty text has to succeed even where a host may not be empty.
    if (value.empty())
        return std::string();
    // Refused before the host parser sees them. "[", "]" and ":" belong to IPv6 patterns, which
    // compile() sends to encode_ipv6_hostname instead.
    for (const char c : value) {
        switch (c) {
        case '\0':
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '%':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case ']':
        case '^':
        case '\\':
        case '|':
            return pattern_error("invalid hostname '" + std::string(value) + "'");
        default:
            break;
        }
    }
    // false selects the host rules of special URLs, whichever scheme the pattern has. The message
    // of the host parser is appended to the error, so a refused internationalized name is
    // explained there.
    auto host = url_detail::parse_host(value, false);
    if (!host)
        return pattern_error("invalid hostname '" + std::string(value) + "': " + host.error().message);
    return std::move(host.value());
}

Result<std::string> encode_ipv6_hostname(std::string_view value) {
    // Checks characters and lower-cases them but doesn't parse the address, as a literal may be
    // just a fragment such as "[fe80:". An address is therefore compared in the spelling the
    // pattern gives, apart from case.
    std::string out;
    for (const char c : value) {
        if (!(is_ascii_hex_digit(static_cast<unsigned char>(c)) || c == '[' || c == ']' || c == ':'))
            return pattern_error("invalid IPv6 hostname '" + std::string(value) + "'");
        out.push_back(ascii_lower(c));
    }
    return out;
}

Result<std::string> encode_port(std::string_view value) {
    if (value.empty())
        return std::string();
    // Checking the range after each digit keeps port at or below 65535 before the next
    // multiplication, so a long run of digits can't overflow. "0080" comes out as "80", the form
    // in which the matcher writes a URL's port.
    std::uint32_t port = 0;
    for (const char c : value) {
        if (!is_ascii_digit(static_cast<unsigned char>(c)))
            return pattern_error("invalid port '" + std::string(value) + "'");
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        if (port > 65535)
            return pattern_error("invalid port '" + std::string(value) + "'");
    }
    return std::to_string(port);
}

Result<std::string> encode_special_pathname(std::string_view value) {
    if (value.empty())
        return std::string();
    // Pieces of a path are canonicalised on their own; "/-" keeps the URL parser from adding a
    // leading slash or collapsing a leading dot segment.
    const bool leading_slash = value.front() == '/';
    // The text "a b" is sent as "/-a b", comes back as "/-a%20b" and loses its first two
    // characters again, leaving "a%20b".
    std::string modified = leading_slash ? "" : "/-";
    modified += value;
    std::string result = url_detail::canonicalize_path(modified, true);
    // Dot segments can remove the added "-": "a/../.." is sent as "/-a/../..", which collapses to
    // "/", shorter than what has to be cut off. The result is then empty.
    if (!leading_slash)
        result = result.size() >= 2 ? result.substr(2) : std::string();
    return result;
}

Result<std::string> encode_opaque_pathname(std::string_view value) {
    if (value.empty())
        return std::string();
    // Text with a leading slash goes through the path state for non-special URLs, which removes
    // dot segments. Other text is treated as an opaque path below.
    if (value.front() == '/')
        return url_detail::canonicalize_path(value, false);
    // The "data:" scheme is there only to obtain a URL with an opaque path; the encoded path is
    // taken back out and the scheme dropped.
    auto url = Url::parse("data:" + std::string(value));
    if (!url)
        return pattern_error("invalid pathname '" + std::string(value) + "'");
    return url->path();
}

Result<std::string> encode_search(std::string_view value) {
    return url_detail::percent_encode(value, url_detail::EncodeSet::special_query);
}

Result<std::string> encode_hash(std::string_view value) {
    return url_detail::percent_encode(value, url_detail::EncodeSet::fragment);
}

namespace {

// ---------------------------------------------------------------------------------------------
// Pattern-string parser: one component's text -> parts

class PatternParser {
public:
    PatternParser(std::vector<Token> tokens, Options options, Encoder encode)
        : tokens_(std::move(tokens)), options_(options), encode_(encode),
          segment_wildcard_(segment_wildcard_regexp(options)) {}

    Result<std::vector<Part>> parse() {
        while (index_ < tokens_.size()) {
            // The character is consumed before it is known whether a wildcard follows, because it
            // may be that wildcard's prefix. If none follows, it is added to the literal text
            // below and not lost.
            const Token* char_token = try_consume(TokenType::character);
            const Token* name_token = try_consume(TokenType::name);
            const Token* wildcard_token = try_consume_regexp_or_wildcard(name_token);
            if (name_token || wildcard_token) {
                std::string prefix = char_token ? std::string(char_token->value) : std::string();
                // Only the component's own prefix character attaches to a wildcard. In "ab*" the
                // "b" goes back to the literal text and the wildcard gets no prefix.
                if (!prefix.empty() && (prefix.size() != 1 || prefix[0] != options_.prefix)) {
                    pending_ += prefix;
                    prefix.clear();
                }
                // Text collected so far stands before this wildcard, so it has to become a part
                // first to keep the parts in source order.
                if (auto error = flush_pending())
                    return std::move(*error);
                const Token* modifier_token = try_consume_modifier();
                if (auto error = add_part(prefix, name_token, wildcard_token, "", modifier_token))
                    return std::move(*error);
                continue;
            }
            // An escaped character is never offered as a prefix, so in "\/:page" the slash stays
            // literal and a modifier after the group doesn't apply to it.
            const Token* fixed_token = char_token ? char_token : try_consume(TokenType::escaped_char);
            if (fixed_token) {
                pending_ += fixed_token->value;
                continue;
            }
            // A group holds text, at most one wildcard, and text again. Without a wildcard the
            // first consume_text takes everything and suffix stays empty. A nested "{" isn't text,
            // so the test for the closing brace fails and reports it.
            if (try_consume(TokenType::open)) {
                const std::string prefix = consume_text();
                const Token* group_name = try_consume(TokenType::name);
                const Token* group_wildcard = try_consume_regexp_or_wildcard(group_name);
                const std::string suffix = consume_text();
                if (!try_consume(TokenType::close))
                    return unexpected("'}'");
                const Token* modifier_token = try_consume_modifier();
                if (auto error = add_part(prefix, group_name, group_wildcard, suffix, modifier_token))
                    return std::move(*error);
                continue;
            }
            // Nothing above fitted, so only the end is acceptable; a stray "}" or a modifier with
            // nothing before it is an error. Consuming the end token also ends the loop.
            if (auto error = flush_pending())
                return std::move(*error);
            if (!try_consume(TokenType::end))
                return unexpected("the end of the pattern");
        }
        return std::move(parts_);
    }

private:
    Error unexpected(const char* expected) const {
        const Token& token = tokens_[index_];
        std::string what = token.type == TokenType::end ? std::string("end of pattern")
                                                        : "'" + std::string(token.value) + "'";
        return pattern_error("unexpected " + what + " at offset " + std::to_string(token.index) +
                             ", expected " + expected);
    }

    // Advances only on a match, so callers can try one type after another. The pointer stays valid
    // because tokens_ isn't changed after construction.
    const Token* try_consume(TokenType type) {
        if (index_ >= tokens_.size() || tokens_[index_].type != type)
            return nullptr;
        return &tokens_[index_++];
    }
    // "*" is a modifier only in this position, directly after a group or wildcard: in "**" the
    // first is the wildcard and the second its zero-or-more modifier.
    const Token* try_consume_modifier() {
        const Token* token = try_consume(TokenType::other_modifier);
        return token ? token : try_consume(TokenType::asterisk);
    }
    // After a name, "*" is left unconsumed so that ":page*" reads as a repeated group. A regexp
    // token may follow a name, as in ":page(.*)", and then sets what the name matches.
    const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
        const Token* token = try_consume(TokenType::regexp);
        if (!name_token && !token)
            token = try_consume(TokenType::asterisk);
        return token;
    }
    std::string consume_text() {
        std::string result;
        while (true) {
            const Token* token = try_consume(TokenType::character);
            if (!token)
                token = try_consume(TokenType::escaped_char);
            if (!token)
                return result;
            result += token->value;
        }
    }

    // Encodes the collected run in one call, because the result may depend on neighbouring
    // characters, as with dot segments in a path. Does nothing when no text is pending, so it can
    // be called before each part.
    std::optional<Error> flush_pending() {
        if (pending_.empty())
            return std::nullopt;
        auto encoded = encode_(pending_);
        pending_.clear();
        if (!encoded)
            return encoded.error();
        Part part;
        part.type = PartType::fixed_text;
        part.value = std::move(encoded.value());
        parts_.push_back(std::move(part));
        return std::nullopt;
    }

    std::optional<Error> add_part(const std::string& prefix, const Token* name_token,
                                  const Token* wildcard_token, const std::string& suffix,
                                  const Token* modifier_token) {
        // Modifier tokens hold "?", "*" or "+", so the last branch stands for "+".
        Modifier modifier = Modifier::none;
        if (modifier_token) {
            if (modifier_token->value == "?")
                modifier = Modifier::optional;
            else if (modifier_token->value == "*")
                modifier = Modifier::zero_or_more;
            else
                modifier = Modifier::one_or_more;
        }
        // Braces without a modifier or wildcard change nothing, so the text joins its
        // surroundings: "a{b}c" becomes the single part "abc". This has to happen before the flush
        // below, which would split it.
        if (!name_token && !wildcard_token && modifier == Modifier::none) {
            pending_ += prefix;
            return std::nullopt;
        }
        if (auto error = flush_pending())
            return error;
        // The suffix can be ignored here, since a group without a wildcard has its whole text in
        // prefix. An empty group adds no part, whatever its modifier.
        if (!name_token && !wildcard_token) {
            // A group of literal text with a modifier, e.g. "{www.}?".
            if (prefix.empty())
                return std::nullopt;
            auto encoded = encode_(prefix);
            if (!encoded)
                return encoded.error();
            Part part;
            part.type = PartType::fixed_text;
            part.value = std::move(encoded.value());
            part.modifier = modifier;
            parts_.push_back(std::move(part));
            return std::nullopt;
        }
        Part part;
        // A name alone means a segment wildcard, and so does a regexp spelled exactly as this
        // component's own. In a special pathname ":id([^\/]+?)" is thus the same as ":id".
        if (!wildcard_token || wildcard_token->value == segment_wildcard_) {
            part.type = PartType::segment_wildcard;
        } else if (wildcard_token->type == TokenType::asterisk ||
                   wildcard_token->value == kFullWildcardRegexp) {
            part.type = PartType::full_wildcard;
        } else {
            return Error{"regular expression groups are not supported in URL patterns: (" +
                         std::string(wildcard_token->value) + ")"};
        }
        if (name_token)
            part.name = std::string(name_token->value);
        else
            part.name = std::to_string(next_numeric_name_++);
        // Fixed parts have no name and are skipped. The error arises only once the second group is
        // reached, after the text before it has been encoded.
        for (const Part& existing : parts_) {
            if (existing.type != PartType::fixed_text && existing.name == part.name)
                return pattern_error("duplicate group name '" + part.name + "'");
        }
        // Prefix and suffix are encoded separately, because the wildcard between them separates
        // them in the matched text too.
        auto encoded_prefix = encode_(prefix);
        if (!encoded_prefix)
            return encoded_prefix.error();
        auto encoded_suffix = encode_(suffix);
        if (!encoded_suffix)
            return encoded_suffix.error();
        part.modifier = modifier;
        part.prefix = std::move(encoded_prefix.value());
        part.suffix = std::move(encoded_suffix.value());
        parts_.push_back(std::move(part));
        return std::nullopt;
    }

    std::vector<Token> tokens_;
    Options options_;
    Encoder encode_;
    // Built once from the delimiter, for comparison with the text of regexp groups.
    std::string segment_wildcard_;
    std::vector<Part> parts_;
    // Literal text not yet encoded, possibly gathered from plain characters, escaped characters
    // and brace groups without a modifier.
    std::string pending_;
    std::size_t index_ = 0;
    int next_numeric_name_ = 0;
};

// Generated names start with a digit and written ones can't, so the first character tells them
// apart. Fixed text has no name and gives false.
bool is_custom_name(const Part& part) {
    return !part.name.empty() && !is_ascii_digit(static_cast<unsigned char>(part.name[0]));
}

} // namespace

// Writes the parts so that parsing the result with the same options gives the same meaning. Most
// of the work is deciding where braces are needed to stop a part from merging with its neighbours.
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
    std::string result;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const Part& part = parts[index];
        const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
        const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
        if (part.type == PartType::fixed_text) {
            if (part.modifier == Modifier::none) {
                result += escape_pattern_string(part.value);
            } else {
                result += "{" + escape_pattern_string(part.value) + "}" + modifier_string(part.modifier);
            }
            continue;
        }
        const bool custom_name = is_custom_name(part);
        // A suffix, or a prefix other than the component's single prefix character, can be tied to
        // a wildcard only inside braces.
        bool needs_grouping =
            !part.suffix.empty() ||
            (!part.prefix.empty() && (part.prefix.size() != 1 || part.prefix[0] != options.prefix));
        // A bare name would absorb what follows it. ":id" before the text "x" would read as
        // ":idx", so "{:id}x" is written; before an unnamed wildcard, the "(" or "*" would be
        // taken as belonging to the name.
        if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
            part.modifier == Modifier::none && next && next->prefix.empty() && next->suffix.empty()) {
            if (next->type == PartType::fixed_text) {
                needs_grouping =
                    !next->value.empty() && is_name_part(static_cast<unsigned char>(next->value[0]));
            } else {
                needs_grouping = !is_custom_name(*next);
            }
        }
        // In a special pathname "/{:id}" has the slash in the fixed text. Written as "/:id", it
        // would turn into the group's prefix on the next parse, so the braces are kept.
        if (!needs_grouping && part.prefix.empty() && previous && previous->type == PartType::fixed_text &&
            !previous->value.empty() && options.prefix != 0 && previous->value.back() == options.prefix) {
            needs_grouping = true;
        }
        if (needs_grouping)
            result += "{";
        result += escape_pattern_string(part.prefix);
        if (custom_name)
            result += ":" + part.name;
        if (part.type == PartType::segment_wildcard && !custom_name) {
            result += "(" + segment_wildcard_regexp(options) + ")";
        } else if (part.type == PartType::full_wildcard) {
            // "*" is written only where it can't be taken for a modifier of the part before it.
            // Two adjacent full wildcards therefore come out as "*(.*)", and a named one always
            // needs the "(.*)" form after its name.
            if (!custom_name &&
                (!previous || previous->type == PartType::fixed_text ||
                 previous->modifier != Modifier::none || needs_grouping || !part.prefix.empty()))
                result += "*";
            else
                result += "(" + std::string(kFullWildcardRegexp) + ")";
        }
        // Inside the braces the name would run on into the suffix. The backslash ends it, so name
        // "id" with suffix "x" is written as "{:id\x}".
        if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
            is_name_part(static_cast<unsigned char>(part.suffix[0])))
            result += "\\";
        result += escape_pattern_string(part.suffix);
        if (needs_grouping)
            result += "}";
        result += modifier_string(part.modifier);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Constructor-string parser: "https://*.example.com/app/*" -> the components it gives

namespace {

// State machine over the lenient tokens of a whole pattern. It finds delimiters, cuts the input
// between them and records each piece under its component. States that only look ahead rewind to
// where the component began and read the same tokens again in the state they have chosen.
class ConstructorParser {
public:
    enum class State {
        init,
        protocol,
        authority,
        username,
        password,
        hostname,
        port,
        pathname,
        search,
        hash,
        done
    };

    ConstructorParser(std::string_view input, std::vector<Token> tokens,
                      ProtocolIsSpecial protocol_is_special)
        : input_(input), tokens_(std::move(tokens)), protocol_is_special_(protocol_is_special) {}

    Result<Init> parse() {
        while (token_index_ < tokens_.size()) {
            // One step forward unless a handler sets it to 0. change_state and rewind do so
            // because they have already placed token_index_ on the token to read next.
            token_increment_ = 1;
            if (tokens_[token_index_].type == TokenType::end) {
                // No scheme delimiter was found, so the string is relative. It is read again from
                // its start as a fragment, query or path, according to its first token, and the
                // protocol stays unset.
                if (state_ == State::init) {
                    rewind();
                    if (is_hash_prefix())
                        change_state(State::hash, 1);
                    else if (is_search_prefix())
                        change_state(State::search, 1);
                    else
                        change_state(State::pathname, 0);
                    token_index_ += token_increment_;
                    continue;
                }
                if (state_ == State::authority) {
                    rewind_and_set_state(State::hostname);
                    token_index_ += token_increment_;
                    continue;
                }
                change_state(State::done, 0);
                break;
            }
            if (group_depth_ > 0) {
                if (is_group_close()) {
                    --group_depth_;
                } else {
                    token_index_ += token_increment_;
                    continue;
                }
            }
            if (is_group_open()) {
                ++group_depth_;
                token_index_ += token_increment_;
                continue;
            }
            switch (state_) {
            // Only looks for the scheme's ":" here. Going back and passing over the scheme again
            // in the protocol state lets change_state store it.
            case State::init:
                if (is_protocol_suffix())
                    rewind_and_set_state(State::protocol);
                break;
            case State::protocol:
                // The callback must run before change_state, while component_start_ still marks
                // the start of the scheme and its text can be cut out.
                if (is_protocol_suffix()) {
                    if (auto error = compute_protocol_matches_special_scheme())
                        return std::move(*error);
                    State next_state = State::pathname;
                    std::size_t skip = 1;
                    if (next_is_authority_slashes()) {
                        next_state = State::authority;
                        skip = 3;
                    } else if (protocol_matches_special_scheme_) {
                        next_state = State::authority;
                    }
                    change_state(next_state, skip);
                }
                break;
            // Looks ahead to learn whether user information is present: an "@" before the path,
            // query or fragment means it is. Either way the authority is read again from its
            // start.
            case State::authority:
                if (is_identity_terminator())
                    rewind_and_set_state(State::username);
                else if (is_pathname_start() || is_search_prefix() || is_hash_prefix())
                    rewind_and_set_state(State::hostname);
                break;
            case State::username:
                if (is_char(":"))
                    change_state(State::password, 1);
                else if (is_identity_terminator())
                    change_state(State::hostname, 1);
                break;
            case State::password:
                if (is_identity_terminator())
                    change_state(State::hostname, 1);
                break;
            // Colons within brackets belong to an IPv6 address, so in "[::1]:80" only the last one
            // starts the port. "/" is kept as the first character of the pathname, while ":", "?"
            // and "#" are skipped.
            case State::hostname:
                if (is_char("["))
                    ++ipv6_bracket_depth_;
                else if (is_char("]"))
                    --ipv6_bracket_depth_;
                else if (is_char(":") && ipv6_bracket_depth_ == 0)
                    change_state(State::port, 1);
                else if (is_pathname_start())
                    change_state(State::pathname, 0);
                else if (is_search_prefix())
                    change_state(State::search, 1);
                else if (is_hash_prefix())
                    change_state(State::hash, 1);
                break;
            case State::port:
                if (is_pathname_start())
                    change_state(State::pathname, 0);
                else if (is_search_prefix())
                    change_state(State::search, 1);
                else if (is_hash_prefix())
                    change_state(State::hash, 1);
                break;
            case State::pathname:
                if (is_search_prefix())
                    change_state(State::search, 1);
                else if (is_hash_prefix())
                    change_state(State::hash, 1);
                break;
            case State::search:
                if (is_hash_prefix())
                    change_state(State::hash, 1);
                break;
            case State::hash:
            case State::done:
                break;
            }
            token_index_ += token_increment_;
        }
        // A host without a port means the default port, not any port. Setting "" here keeps the
        // caller from filling in "*" for the missing value.
        if (result_[UrlPattern::Component::hostname] && !result_[UrlPattern::Component::port])
            result_[UrlPattern::Component::port] = "";
        return std::move(result_);
    }

private:
    // The init, authority and done states have no text of their own, so leaving them stores
    // nothing.
    static std::optional<UrlPattern::Component> component_of(State state) {
        switch (state) {
        case State::protocol:
            return UrlPattern::Component::protocol;
        case State::username:
            return UrlPattern::Component::username;
        case State::password:
            return UrlPattern::Component::password;
        case State::hostname:
            return UrlPattern::Component::hostname;
        case State::port:
            return UrlPattern::Component::port;
        case State::pathname:
            return UrlPattern::Component::pathname;
        case State::search:
            return UrlPattern::Component::search;
        case State::hash:
            return UrlPattern::Component::hash;
        default:
            return std::nullopt;
        }
    }

    void change_state(State new_state, std::size_t skip) {
        using C = UrlPattern::Component;
        // Must come first, as the text is cut using the old state, start and token position, which
        // are overwritten at the end of this method.
        if (const auto component = component_of(state_))
            result_[*component] = make_component_string();
        if (state_ != State::init && new_state != State::done) {
            const bool from_before_host = state_ == State::protocol || state_ == State::authority ||
                                          state_ == State::username || state_ == State::password;
            const bool from_before_path =
                from_before_host || state_ == State::hostname || state_ == State::port;
            const bool from_before_search = from_before_path || state_ == State::pathname;
            if (from_before_host &&
                (new_state == State::port || new_state == State::pathname || new_state == State::search ||
                 new_state == State::hash) &&
                !result_[C::hostname])
                result_[C::hostname] = "";
            if (from_before_path && (new_state == State::search || new_state == State::hash) &&
                !result_[C::pathname])
                result_[C::pathname] = protocol_matches_special_scheme_ ? "/" : "";
            if (from_before_search && new_state == State::hash && !result_[C::search])
                result_[C::search] = "";
        }
        state_ = new_state;
        token_index_ += skip;
        component_start_ = token_index_;
        token_increment_ = 0;
    }

    // component_start_ is left unchanged and nothing is stored, so the same tokens can be read
    // again under another state.
    void rewind() {
        token_index_ = component_start_;
        token_increment_ = 0;
    }
    void rewind_and_set_state(State state) {
        rewind();
        state_ = state;
    }

    // Lookahead may run past the last token and then gets the end token, whose empty value equals
    // no delimiter. The tokenizer guarantees that there is one.
    const Token& safe_token(std::size_t index) const {
        return index < tokens_.size() ? tokens_[index] : tokens_.back();
    }

    // Accepts escaped and invalid characters, so "\:" and a ":" without a name both act as
    // delimiters. A ":" directly before a letter belongs to a name token instead and doesn't split
    // the string.
    bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
        const Token& token = safe_token(index);
        if (token.value != value)
            return false;
        return token.type == TokenType::character || token.type == TokenType::escaped_char ||
               token.type == TokenType::invalid_char;
    }
    bool is_char(std::string_view value) const { return is_non_special_pattern_char(token_index_, value); }
    bool is_protocol_suffix() const { return is_char(":"); }
    bool next_is_authority_slashes() const {
        return is_non_special_pattern_char(token_index_ + 1, "/") &&
               is_non_special_pattern_char(token_index_ + 2, "/");
    }
    bool is_identity_terminator() const { return is_char("@"); }
    bool is_pathname_start() const { return is_char("/"); }
    bool is_hash_prefix() const { return is_char("#"); }
    bool is_search_prefix() const {
        if (is_char("?"))
            return true;
        // An unescaped "?" is tokenized as a modifier, so its meaning depends on the token before
        // it. In "/a?b" it starts the query; in "/:id?" it makes the group optional. Writing "\?"
        // forces a query even after a wildcard.
        if (tokens_[token_index_].value != "?")
            return false;
        if (token_index_ == 0)
            return true;
        const TokenType previous = safe_token(token_index_ - 1).type;
        return !(previous == TokenType::name || previous == TokenType::regexp ||
                 previous == TokenType::close || previous == TokenType::asterisk);
    }
    bool is_group_open() const { return tokens_[token_index_].type == TokenType::open; }
    bool is_group_close() const { return tokens_[token_index_].type == TokenType::close; }

    // Cuts from the original input, not from token values, so escapes, braces and colons survive
    // for the strict pass. If no token lies between start and current position, the result is
    // empty.
    std::string make_component_string() const {
        const std::size_t start = safe_token(component_start_).index;
        const std::size_t end = safe_token(token_index_).index;
        return end > start ? std::string(input_.substr(start, end - start)) : std::string();
    }

    // Works only while the current token is the ":" after the scheme, since it cuts the text from
    // component_start_ up to that token. The result also decides whether a skipped pathname
    // becomes "/" or "".
    std::optional<Error> compute_protocol_matches_special_scheme() {
        auto special = protocol_is_special_(make_component_string());
        if (!special)
            return special.error();
        protocol_matches_special_scheme_ = special.value();
        return std::nullopt;
    }

    std::string_view input_;
    std::vector<Token> tokens_;
    ProtocolIsSpecial protocol_is_special_;
    Init result_;
    std::size_t component_start_ = 0;
    std::size_t token_index_ = 0;
    // Added to token_index_ after each round; 0 means that the position was already set.
    std::size_t token_increment_ = 1;
    int group_depth_ = 0;
    int ipv6_bracket_depth_ = 0;
    bool protocol_matches_special_scheme_ = false;
    State state_ = State::init;
};

} // namespace

// The token values must still point to live text here, but the returned parts own their strings.
Result<std::vector<Part>> parse_pattern_string(std::vector<Token> tokens, Options options, Encoder encode) {
    PatternParser parser(std::move(tokens), options, encode);
    return parser.parse();
}

// input must be the text that the tokens were made from, because their offsets are used to cut it.
Result<Init> parse_constructor_string(std::string_view input, std::vector<Token> tokens,
                                      ProtocolIsSpecial protocol_is_special) {
    ConstructorParser parser(input, std::move(tokens), protocol_is_special);
    return parser.parse();
}

} // namespace kovel::url_pattern_syntax
