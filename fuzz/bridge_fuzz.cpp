// libFuzzer target for the two ways a page call reaches native code: a request to the bridge scheme and
// a message posted by page script.
//
// The whole input is parsed as a posted message. It is also framed as a scheme request, HTTP-like:
//
//     METHOD\n URI\n Name: value\n ... \n\n BODY
//
// (the headers end at the first empty line or after kMaxHeaders lines; missing parts are empty).
// Besides not crashing, each parser must agree with itself and with the other: a parsed posted message,
// written back as a posted message, parses to the same call; a scheme request that parses with a JSON
// payload, written as a posted message, gives the same call too; and a refused scheme request is a
// complete answer (status 500, a text body, the headers every bridge answer carries).

#include "bridge/call.hpp"
#include "bridge/names.hpp"
#include "common/text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kovel::bridge {
namespace {

constexpr size_t kMaxHeaders = 16;

[[noreturn]] void fail(const char* what, std::string_view input, std::string_view detail) {
    std::fprintf(stderr, "%s\n  input:  %.*s\n  detail: %.*s\n", what, static_cast<int>(input.size()),
                 input.data(), static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// The next line of `rest` without its line break; `rest` moves past it.
std::string_view take_line(std::string_view& rest) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return line;
}

HttpRequest frame_request(std::string_view input) {
    HttpRequest request;
    request.method = take_line(input);
    request.uri = take_line(input);
    for (size_t count = 0; count < kMaxHeaders && !input.empty(); ++count) {
        const std::string_view line = take_line(input);
        if (line.empty())
            break;
        const auto colon = line.find(':');
        std::string_view value =
            colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
        if (value.starts_with(' '))
            value.remove_prefix(1);
        request.headers.emplace_back(line.substr(0, colon), value);
    }
    request.body.assign(input.begin(), input.end());
    return request;
}

// The JSON text that page script posts for `call` (the message-channel form).
std::string posted_form(const CallMessage& call) {
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [name, value] : call.headers)
        headers[name] = value;
    nlohmann::json message = {
        {"cmd", call.command},
        {"callback", call.callback},
        {"error", call.error},
        {"payload", std::get<nlohmann::json>(call.payload)},
        {std::string(names::kInvokeKeyField), call.invoke_key},
        {"options", {{"headers", headers}, {"customProtocolIpcBlocked", call.custom_protocol_blocked}}},
    };
    return bridge::json_text(message);
}

// What both transports carry; the scheme's headers are compared by the posted-message round trip only,
// since a posted message keeps one value per header name.
bool same_call(const CallMessage& a, const CallMessage& b) {
    return a.command == b.command && a.callback == b.callback && a.error == b.error &&
           a.payload == b.payload && a.invoke_key == b.invoke_key;
}

void check_posted_message(std::string_view input) {
    auto call = parse_posted_message(input);
    if (!call)
        return;
    const std::string written = posted_form(*call);
    auto reparsed = parse_posted_message(written);
    if (!reparsed)
        fail("a parsed posted message, written back, does not parse", input, reparsed.error().message);
    if (!same_call(*call, *reparsed) || call->headers != reparsed->headers ||
        call->custom_protocol_blocked != reparsed->custom_protocol_blocked)
        fail("a parsed posted message, written back, parses to another call", input, written);
}

void check_refusal(std::string_view input, const HttpResponse& answer) {
    auto has = [&](std::string_view name, std::string_view value) {
        const std::string* found = answer.header(name);
        return found && *found == value;
    };
    if (answer.status != 500 || answer.body.empty() || !has("Content-Type", "text/plain") ||
        !has("Access-Control-Allow-Origin", "*") ||
        !has("Access-Control-Expose-Headers", names::kResponseHeader))
        fail("a refused scheme request is not a complete bridge answer", input,
             std::string(answer.body.begin(), answer.body.end()));
}

void check_scheme_request(std::string_view input) {
    const HttpRequest request = frame_request(input);
    auto parsed = parse_scheme_request(request);
    if (const auto* answer = std::get_if<HttpResponse>(&parsed))
        return check_refusal(input, *answer);

    const auto& call = std::get<CallMessage>(parsed);
    const std::string* key = request.header(names::kInvokeKeyHeader);
    const std::string* origin = request.header("Origin");
    if (!key || call.invoke_key != *key || !origin || call.origin != *origin)
        fail("a scheme request parsed with another invoke key or origin than its headers", input,
             call.command);
    if (to_valid_utf8(call.command) != call.command)
        fail("the command of a scheme request is not valid UTF-8", input, call.command);
    if (!std::holds_alternative<nlohmann::json>(call.payload))
        return;
    const std::string written = posted_form(call);
    auto posted = parse_posted_message(written);
    if (!posted)
        fail("a parsed scheme request, written as a posted message, does not parse", input,
             posted.error().message);
    if (!same_call(call, *posted))
        fail("a parsed scheme request, written as a posted message, gives another call", input, written);
}

} // namespace
} // namespace kovel::bridge

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    kovel::bridge::check_posted_message(input);
    kovel::bridge::check_scheme_request(input);
    return 0;
}
