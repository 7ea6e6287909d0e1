#pragma once

// HTTP GET, on libcurl (Linux; opened by the first request, so a process that makes none never maps it) or
// WinHTTP (Windows). Every call makes a new transfer handle or session, so nothing (connections, cookies,
// DNS answers) is shared between calls. A call blocks its thread until the exchange ends; a stop request
// on its token ends it at once, from any thread.

#include "common/http_message.hpp"
#include "common/result.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace kovel {

struct HttpGetRequest {
    std::string url;
    // Sent in this order. A header with an empty value is sent empty (not dropped).
    HttpHeaders headers;
    std::string user_agent;
    // One limit for the whole exchange: connecting, every redirect and reading the whole body.
    std::optional<std::chrono::milliseconds> timeout;
    // The proxy for every scheme and host; empty: none. Without it, on Linux: HTTPS_PROXY (https) or
    // HTTP_PROXY (http), else ALL_PROXY, except for hosts listed in NO_PROXY; each name in upper case
    // first, then lower case. On Windows: the user's Internet Settings (ProxyEnable, ProxyServer,
    // ProxyOverride), read for every hop. WinHTTP reaches plain http proxies only.
    std::optional<std::string> proxy;
    // A stop request ends the exchange with kHttpCancelled, however long the server keeps quiet.
    std::stop_token stop;
    // Unless set, a redirect from an https address to any other scheme fails the request
    // (kHttpInsecureRedirect): what was asked for over TLS is never fetched without it.
    bool allow_insecure_redirects = false;
    // PEM root certificates trusted instead of the bundle compiled into the program. For tests, which
    // serve https with certificates of their own; the program never sets it.
    std::optional<std::string> root_certificates;
};

struct HttpResponseHead {
    int status = 0;
    HttpHeaders headers; // as received, names as the server wrote them

    // First value of a header, compared without regard to letter case; null when absent.
    const std::string* header(std::string_view name) const;
};

// What to do with the response of the last hop (redirects are followed before it is reported).
struct HttpBodyReader {
    // Called once with the response's head; false stops the exchange without reading the body.
    std::function<bool(const HttpResponseHead&)> on_head;
    // Called for each piece of the body as it arrives from the network. An error stops the exchange, and
    // http_get returns it.
    std::function<Result<void>(std::span<const std::uint8_t>)> on_piece;
};

// Maximum number of redirects followed in a row; one more fails the request.
inline constexpr int kMaxHttpRedirects = 10;

// The error of a request whose stop token was triggered.
inline constexpr std::string_view kHttpCancelled = "the request was cancelled";
// The error of work that was asked to stop: kHttpCancelled, of kind ErrorKind::Cancelled.
inline Error cancelled_error() {
    return Error{std::string(kHttpCancelled), ErrorKind::Cancelled};
}
// The start of the error of a redirect from https to another scheme; the refused address follows.
inline constexpr std::string_view kHttpInsecureRedirect =
    "refused a redirect from https to an insecure address: ";

// Sends a GET request, following up to kMaxHttpRedirects redirects (301, 302, 303, 307, 308; only to
// http and https, dropping credentials headers when the origin changes). TLS certificates are verified:
// on Linux against the certificate bundle compiled into the program, never the system's store; on
// Windows by WinHTTP against the system's store. Errors carry libcurl's description ("Failed to connect
// to ..."), on Windows the same words where WinHTTP's error code has them and otherwise the code
// ("... (WinHTTP error 12030)"), except a timeout, which names the request's whole limit ("Operation timed
// out after 300 milliseconds"), a stop (kHttpCancelled), an insecure redirect (kHttpInsecureRedirect), a
// reader's own error and, on Linux, a libcurl that cannot be opened ("could not load libcurl: ...").
Result<HttpResponseHead> http_get(const HttpGetRequest& request, const HttpBodyReader& reader);

// The status with its standard reason phrase: "404 Not Found"; "599 <unknown status code>" for codes
// without one.
std::string http_status_text(int status);

} // namespace kovel
