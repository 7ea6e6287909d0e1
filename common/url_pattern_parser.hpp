#pragma once

// The syntax of URL patterns: the tokenizer, the parser that turns one component's pattern string into
// parts (canonicalising its literal text) and writes parts back as the canonical pattern string, and the
// constructor-string parser that splits a whole pattern into the components it gives. Compiling and
// matching are in url_pattern.cpp.

#include "common/result.hpp"
#include "common/url_pattern.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovel::url_pattern_syntax {

using Part = UrlPatternComponent::Part;
using PartType = UrlPatternComponent::PartType;
using Modifier = UrlPatternComponent::Modifier;

// An error about a pattern, with the prefix every such error carries.
Error pattern_error(std::string message);

enum class TokenType {
    open,
    close,
    regexp,
    name,
    character,
    escaped_char,
    other_modifier,
    asterisk,
    end,
    invalid_char,
};

struct Token {
    TokenType type;
    std::size_t index; // byte offset in the input
    std::string_view value;
};

enum class Policy { strict, lenient };

// The tokens of `input`, ending with an `end` token. The lenient policy (for constructor strings) turns
// what the strict one refuses into `invalid_char` tokens.
Result<std::vector<Token>> tokenize(std::string_view input, Policy policy);

struct Options {
    char delimiter = 0; // 0: none
    char prefix = 0;    // 0: none
};

// Canonicalises the literal text of one component.
using Encoder = Result<std::string> (*)(std::string_view);

Result<std::string> encode_protocol(std::string_view value);
Result<std::string> encode_userinfo(std::string_view value);
Result<std::string> encode_hostname(std::string_view value);
Result<std::string> encode_ipv6_hostname(std::string_view value);
Result<std::string> encode_port(std::string_view value);
Result<std::string> encode_special_pathname(std::string_view value);
Result<std::string> encode_opaque_pathname(std::string_view value);
Result<std::string> encode_search(std::string_view value);
Result<std::string> encode_hash(std::string_view value);

// One component's pattern string (as strict tokens) -> its parts, literal text passed through `encode`.
Result<std::vector<Part>> parse_pattern_string(std::vector<Token> tokens, Options options, Encoder encode);

// The standard's "generate a pattern string": the canonical text of a component's parts.
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);

// The components a constructor string gives, as text; the ones it does not give are absent.
struct Init {
    std::array<std::optional<std::string>, 8> values; // indexed by UrlPattern::Component

    std::optional<std::string>& operator[](UrlPattern::Component c) {
        return values[static_cast<std::size_t>(c)];
    }
};

// Whether a protocol component's pattern string matches one of the special schemes; the constructor-string
// parser asks it, and compiling answers it.
using ProtocolIsSpecial = Result<bool> (*)(std::string_view protocol);

// "https://*.example.com/app/*" (as lenient tokens) -> the components it gives.
Result<Init> parse_constructor_string(std::string_view input, std::vector<Token> tokens,
                                      ProtocolIsSpecial protocol_is_special);

} // namespace kovel::url_pattern_syntax
