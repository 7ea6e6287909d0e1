#pragma once

#include "bridge/invoke.hpp"
#include "common/http_message.hpp"
#include "common/result.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kovel::services::updater {

// One element of the `headers` argument of check and download: a [name, value] pair.
struct HeaderPair {
    std::string name;
    std::string value;
};

// The pairs as headers, in order and with repeated names kept; a name or value that HTTP does not allow
// is an error.
Result<HttpHeaders> to_http_headers(const std::vector<HeaderPair>& pairs);

// The `timeout` argument (milliseconds) as a duration.
std::optional<std::chrono::milliseconds> request_timeout(std::optional<std::uint64_t> milliseconds);

} // namespace kovel::services::updater

namespace kovel::bridge {

template <> struct ArgDecoder<services::updater::HeaderPair> {
    static Result<services::updater::HeaderPair> decode(const nlohmann::json& value);
};

} // namespace kovel::bridge
