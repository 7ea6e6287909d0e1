#pragma once

#include "common/http_message.hpp"

#include <cstddef>
#include <gio/gio.h>
#include <optional>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace kovel::shell::gtk {

// Appends a request body to `out`, up to `limit` bytes. Says why when the body cannot be read whole (a
// read error, or more than `limit` bytes); `out` then holds only part of it.
std::optional<std::string> read_request_body(GInputStream* body, std::vector<std::uint8_t>& out,
                                             std::size_t limit);

// A custom-scheme request as scheme handlers take it; the body is read up to kMaxSchemeRequestBody.
HttpRequest read_scheme_request(WebKitURISchemeRequest* request);

} // namespace kovel::shell::gtk
