/*
 * Two wire forms of a page call are turned into the same CallMessage for the bridge to dispatch. A
 * scheme request spreads the call over the URI path, headers and body, while a posted message
 * holds it all in one JSON object. Both parsers stop at the first problem, so the order of their
 * checks decides which message the page sees. They require the invoke key to be present but do not
 * compare it; that is left to the dispatcher. A posted message leaves the origin empty, since its
 * caller takes that from the document.
 */
#include "bridge/call.hpp"

#include "bridge/names.hpp"
#include "common/json.hpp"
#include "common/text.hpp"

namespace kovel::bridge {
namespace {

// Tab is allowed besides the printable range, any byte of a non-ASCII character fails, and an
// empty value passes.
bool is_visible_ascii(std::string_view value) {
    for (unsigned char c : value)
        if ((c < 0x20 || c > 0x7e) && c != '\t')
            return false;
    return true;
}

// The essence ("type/subtype", lower case) of a media type, or nothing when it does not parse.
std::optional<std::string> media_type_essence(std::string_view value) {
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
            s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
            s.remove_suffix(1);
        return s;
    };
    // Parameters are cut off first: "Application/JSON; charset=utf-8" becomes "Application/JSON",
    // with the slash at 11, and ends as "application/json".
    std::string_view essence = trim(value.substr(0, value.find(';')));
    auto slash = essence.find('/');
    // Both sides of the slash need text, so "json", "/json" and "text/" are refused.
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == essence.size())
        return std::nullopt;
    std::string out;
    for (size_t i = 0; i < essence.size(); ++i) {
        unsigned char c = essence[i];
        // Only the first slash is exempt from the token test, so a second one, as in "a/b/c",
        // makes the value invalid.
        if (i != slash && !is_http_token_char(static_cast<char>(c)))
            return std::nullopt;
        // Adding 32 lowers ASCII letters without consulting the locale: 'J' is 74 and becomes 106,
        // 'j'.
        out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    }
    return out;
}

// Every parse failure of a scheme request leaves through here as status 500, with the reason as
// plain text.
HttpResponse failure(std::string message) {
    return scheme_response(500, "text/plain", std::move(message));
}

// A required header: its text, or the complete failure answer.
std::variant<std::string, HttpResponse> required_header(const HttpRequest& request, std::string_view name) {
    const std::string* value = request.header(name);
    if (!value)
        return failure("missing " + std::string(name) + " header");
    // An empty header value passes this test; only a missing or unprintable one fails.
    if (!is_visible_ascii(*value))
        return failure(std::string(name) + " header value must be a string");
    return *value;
}

std::variant<std::uint32_t, HttpResponse> callback_header(const HttpRequest& request, std::string_view name) {
    auto value = required_header(request, name);
    if (auto* answer = std::get_if<HttpResponse>(&value))
        return std::move(*answer);
    auto id = parse_decimal_u32(std::get<std::string>(value));
    if (!id)
        return failure(std::string(name) + " header value must be a numeric string");
    return *id;
}

} // namespace

// The page's origin differs from that of the bridge scheme, so the browser withholds the answer
// from script without the allow header. The expose header is needed as well, or script could not
// read the header that tells success from error.
HttpResponse scheme_response(int status, std::string_view content_type, std::string body) {
    return {status,
            {{"Content-Type", std::string(content_type)},
             {"Access-Control-Allow-Origin", "*"},
             {"Access-Control-Expose-Headers", std::string(names::kResponseHeader)}},
            {body.begin(), body.end()}};
}

std::variant<CallMessage, HttpResponse> parse_scheme_request(const HttpRequest& request) {
    // When the body could not be read, its error is reported ahead of anything wrong with the
    // headers.
    if (request.body_error)
        return failure(*request.body_error);
    CallMessage call;
    std::string_view path = request.uri;
    if (auto scheme_end = path.find("://"); scheme_end != std::string_view::npos) {
        path.remove_prefix(scheme_end + 3);
        // Without a slash after the host, find returns npos, and removing more than the view holds
        // is undefined; the minimum empties the path instead.
        path.remove_prefix(std::min(path.find('/'), path.size()));
    }
    path = path.substr(0, path.find_first_of("?#"));
    if (path.starts_with('/'))
        path.remove_prefix(1);
    // Decoding comes after the cuts, so an encoded question mark or hash stays part of the command
    // name.
    call.command = percent_decode_utf8(path);

    // A missing or unprintable Content-Type keeps this default and the body is taken as bytes,
    // whereas a printable but malformed one is an error.
    std::string content_type = "application/octet-stream";
    if (const std::string* header = request.header("Content-Type"); header && is_visible_ascii(*header)) {
        auto essence = media_type_essence(*header);
        if (!essence)
            return failure("unknown content type");
        content_type = std::move(*essence);
    }

    auto key = required_header(request, names::kInvokeKeyHeader);
    if (auto* answer = std::get_if<HttpResponse>(&key))
        return std::move(*answer);
    call.invoke_key = std::get<std::string>(key);

    const std::string* origin = request.header("Origin");
    if (!origin)
        return failure("missing Origin header");
    if (!is_visible_ascii(*origin))
        return failure("Origin header value must be a string");
    // The handler parses this value again and uses the result unchecked, so this test must stay.
    if (!Url::parse(*origin))
        return failure("Origin header is not a valid URL");
    call.origin = *origin;

    // Each header name is paired with the field it fills; the callback id is checked first, so its
    // error is the one reported when both are bad.
    for (auto [name, target] :
         {std::pair{names::kCallbackHeader, &call.callback}, {names::kErrorHeader, &call.error}}) {
        auto id = callback_header(request, name);
        if (auto* answer = std::get_if<HttpResponse>(&id))
            return std::move(*answer);
        *target = std::get<std::uint32_t>(id);
    }

    if (content_type == "application/octet-stream") {
        call.payload = request.body;
    } else if (content_type == "application/json") {
        std::string_view body(reinterpret_cast<const char*>(request.body.data()), request.body.size());
        // Empty text is not valid JSON, so a call without arguments gets an empty object instead
        // of a parse error.
        if (body.empty()) {
            call.payload = nlohmann::json::object();
        } else {
            auto json = parse_json(body);
            if (!json)
                return failure(json.error().message);
            call.payload = std::move(*json);
        }
    } else {
        return failure("content type " + content_type + " is not implemented");
    }
    // All headers are kept, because a channel fetch later finds its data id among them.
    call.headers = request.headers;
    return call;
}

Result<CallMessage> parse_posted_message(std::string_view text) {
    auto json = parse_json(text);
    if (!json)
        return json.error();
    if (!json->is_object())
        return make_error("invalid type: " + describe_json(*json) +
                          ", expected struct Message with 6 elements");
    CallMessage call;
    // The returned pointer refers into the parsed document, so it is valid only while json is
    // alive and unchanged.
    auto field = [&](std::string_view name) -> Result<const nlohmann::json*> {
        auto found = json->find(name);
        if (found == json->end())
            return make_error("missing field `" + std::string(name) + "`");
        return &*found;
    };
    auto command = field("cmd");
    if (!command)
        return command.error();
    auto name = ArgDecoder<std::string>::decode(**command);
    if (!name)
        return name.error();
    call.command = std::move(*name);
    for (auto [key, target] : {std::pair{"callback", &call.callback}, {"error", &call.error}}) {
        auto value = field(key);
        if (!value)
            return value.error();
        auto id = ArgDecoder<std::uint32_t>::decode(**value);
        if (!id)
            return id.error();
        *target = *id;
    }
    auto payload = field("payload");
    if (!payload)
        return payload.error();
    // Any JSON value will do, null included; only a missing field is an error.
    call.payload = **payload;
    auto key = field(names::kInvokeKeyField);
    if (!key)
        return key.error();
    auto key_text = ArgDecoder<std::string>::decode(**key);
    if (!key_text)
        return key_text.error();
    call.invoke_key = std::move(*key_text);

    // Absent and null options mean the same, and so do absent and null headers inside them.
    if (auto options = json->find("options"); options != json->end() && !options->is_null()) {
        if (!options->is_object())
            return invalid_type(*options, "struct CallbackOptions");
        if (auto headers = options->find("headers"); headers != options->end() && !headers->is_null()) {
            if (!headers->is_object())
                return invalid_type(*headers, "a map");
            for (const auto& [header, value] : headers->items()) {
                // Numbers and booleans are refused rather than converted to text.
                if (!value.is_string())
                    return invalid_type(value, "a string");
                call.headers.emplace_back(header, value.get<std::string>());
            }
        }
        // Here null is not treated as absent: a present flag must be true or false. When true, the
        // responder puts the answer into the callback script instead of parking it.
        if (auto blocked = options->find("customProtocolIpcBlocked"); blocked != options->end()) {
            if (!blocked->is_boolean())
                return invalid_type(*blocked, "a boolean");
            call.custom_protocol_blocked = blocked->get<bool>();
        }
    }
    return call;
}

} // namespace kovel::bridge
