#pragma once

#include "common/result.hpp"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

namespace kovel {

// JSON from outside may nest arrays and objects this deep. Copying or writing a value recurses once per
// level, so a few hundred kilobytes of brackets would otherwise overflow the stack of whoever touches it.
inline constexpr std::size_t kMaxJsonNesting = 512;

// Parses JSON text from a page, a server or a file. The error message is the parser's, or says where the
// nesting went too deep.
template <class Json = nlohmann::json> Result<Json> parse_json(std::string_view text);

} // namespace kovel
