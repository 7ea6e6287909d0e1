/*
 * Checks and converts the request arguments that a page gives: [name, value] pairs become HTTP
 * headers and a count of milliseconds becomes a duration. The decoder at the end looks at the JSON
 * shape alone; whether HTTP allows the text is decided in to_http_headers().
 */
#include "services/updater/request_options.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <cstdint>

namespace kovel::services::updater {
namespace {

bool is_header_name(std::string_view name) {
    // all_of is true for an empty range, so the empty name needs its own test.
    return !name.empty() && std::ranges::all_of(name, is_http_token_char);
}

// Visible characters, spaces, tabs and bytes above 0x7F; never a line break.
bool is_header_value(std::string_view value) {
    return std::ranges::all_of(value, [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return (byte >= 0x20 && byte != 0x7F) || byte == '\t';
    });
}

} // namespace

Result<HttpHeaders> to_http_headers(const std::vector<HeaderPair>& pairs) {
    HttpHeaders headers;
    for (const auto& pair : pairs) {
        if (!is_header_name(pair.name))
            return make_error("invalid HTTP header name");
        if (!is_header_value(pair.value))
            return make_error("failed to parse header value");
        headers.emplace_back(pair.name, pair.value);
    }
    return headers;
}

std::optional<std::chrono::milliseconds> request_timeout(std::optional<std::uint64_t> milliseconds) {
    if (!milliseconds)
        return std::nullopt;
    // The duration counts in signed 64 bits, so a larger number is cut to INT64_MAX:
    // 18446744073709551615 would otherwise turn into -1 ms.
    return std::chrono::milliseconds(std::min<std::uint64_t>(*milliseconds, INT64_MAX));
}

} // namespace kovel::services::updater

namespace kovel::bridge {

Result<services::updater::HeaderPair>
ArgDecoder<services::updater::HeaderPair>::decode(const nlohmann::json& value) {
    if (!value.is_array())
        return invalid_type(value, "a tuple of size 2");
    // Extra elements are refused as well: three give "invalid length 3, expected a tuple of size
    // 2".
    if (value.size() != 2)
        return make_error("invalid length " + std::to_string(value.size()) + ", expected a tuple of size 2");
    auto name = TRY(ArgDecoder<std::string>::decode(value[0]));
    auto header_value = TRY(ArgDecoder<std::string>::decode(value[1]));
    return services::updater::HeaderPair{std::move(name), std::move(header_value)};
}

} // namespace kovel::bridge
