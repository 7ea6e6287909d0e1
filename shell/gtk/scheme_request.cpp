/*
 * Turns a WebKit custom-scheme request into the program's own HttpRequest. Method, address and
 * headers are copied first, then the body stream is read in blocks up to a fixed limit. A body
 * that fails to read leaves its reason in the request instead of stopping the conversion.
 */
#include "shell/gtk/scheme_request.hpp"

#include "platform/linux/glib_ptr.hpp"
#include "shell/backend.hpp"

namespace kovel::shell::gtk {

std::optional<std::string> read_request_body(GInputStream* body, std::vector<std::uint8_t>& out,
                                             std::size_t limit) {
    std::uint8_t buffer[65536];
    for (;;) {
        GError* error = nullptr;
        const gssize read = g_input_stream_read(body, buffer, sizeof buffer, nullptr, &error);
        // Checked before `read` is used: on an error it is -1, which the cast to an unsigned size
        // below would turn into a huge number.
        if (GErrorPtr failure{error})
            return "could not read the request body: " + std::string(failure->message);
        if (read == 0)
            return std::nullopt;
        // Tested before appending, so `out` never grows past the limit here. With a limit of
        // 100000, a first block of 65536 bytes is kept and a second one of that size is refused.
        if (out.size() + static_cast<std::size_t>(read) > limit)
            return "the request body is larger than " + std::to_string(limit) + " bytes";
        out.insert(out.end(), buffer, buffer + read);
    }
}

HttpRequest read_scheme_request(WebKitURISchemeRequest* request) {
    HttpRequest out;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    out.method = method ? method : "GET";
    out.uri = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
        soup_message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer data) {
                static_cast<HttpHeaders*>(data)->emplace_back(name, value);
            },
            &out.headers);
    if (auto body = adopt(webkit_uri_scheme_request_get_http_body(request))) {
        // A body that cannot be read whole is not handed on in part: the handler answers with the reason.
        out.body_error = read_request_body(body.get(), out.body, kMaxSchemeRequestBody);
        if (out.body_error)
            out.body.clear();
    }
    return out;
}

} // namespace kovel::shell::gtk
