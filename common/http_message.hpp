#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kovel {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Header names are case-insensitive: the first header of this name takes the value and any later ones
// go; without one, the header is added.
void set_header(HttpHeaders& headers, std::string name, std::string value);

// A request that a web view sends to one of the program's own URL schemes.
struct HttpRequest {
    std::string method;
    std::string uri;
    HttpHeaders headers;
    std::vector<std::uint8_t> body;
    // Set when the body could not be read whole (too large, or a read error); the body is then empty.
    std::optional<std::string> body_error;

    // First value of a header, compared without regard to letter case; null when absent.
    const std::string* header(std::string_view name) const;
};

// The answer to such a request.
struct HttpResponse {
    int status = 200;
    HttpHeaders headers;
    std::vector<std::uint8_t> body;

    const std::string* header(std::string_view name) const;
};

// Answers one request, now or later, from any thread.
using HttpResponder = std::function<void(HttpResponse)>;

} // namespace kovel
