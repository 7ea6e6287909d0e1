#pragma once

#include "bridge/invoke.hpp"
#include "common/http_message.hpp"
#include "common/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace kovel::bridge {

// One invocation as it arrives over either transport.
struct CallMessage {
    std::string command;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    std::variant<nlohmann::json, Bytes> payload;
    HttpHeaders headers;
    std::string invoke_key;
    std::string origin;                   // custom scheme: the Origin header
    bool custom_protocol_blocked = false; // message channel: the page could not use the custom scheme
};

// Reads a POST to the bridge scheme. A failure is the complete HTTP answer to send back.
std::variant<CallMessage, HttpResponse> parse_scheme_request(const HttpRequest& request);

// Reads a message posted by page script: the JSON text of the call.
Result<CallMessage> parse_posted_message(std::string_view text);

// Headers every answer on the bridge scheme carries.
HttpResponse scheme_response(int status, std::string_view content_type, std::string body);

} // namespace kovel::bridge
