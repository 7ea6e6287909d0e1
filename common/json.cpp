/*
 * Measures how deeply the text nests before nlohmann's recursive value type is built from it, then
 * parses. Text that is too deep and text the parser rejects both come back as an Error, so callers
 * handle one kind of failure.
 */
#include "common/json.hpp"

#include <optional>
#include <string>

namespace kovel {
namespace {

// The offset of the bracket that opens level kMaxJsonNesting + 1, skipping strings. Malformed text is
// left to the parser, which reports it better.
std::optional<std::size_t> excess_nesting(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // The character after a backslash is skipped: in "\"[" the escaped quote must not end
            // the string, or the bracket would count.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonNesting)
                return i;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Stopping at zero keeps stray closing brackets from wrapping the unsigned count.
            --depth;
        }
    }
    return std::nullopt;
}

} // namespace

template <class Json> Result<Json> parse_json(std::string_view text) {
    // Offsets start at 0 and the message counts from 1: with 513 opening brackets, offset 512 is
    // reported as byte 513.
    if (auto offset = excess_nesting(text))
        return make_error("parse error at byte " + std::to_string(*offset + 1) + ": nesting deeper than " +
                          std::to_string(kMaxJsonNesting) + " levels");
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return make_error(error.what());
    }
}

// The template's body is visible only here, so another Json type needs its own line.
template Result<nlohmann::json> parse_json(std::string_view);
template Result<nlohmann::ordered_json> parse_json(std::string_view);

} // namespace kovel
