#include "common/internet_proxy.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "http/http_client.hpp"
#include "http/http_hops.hpp"
#include "platform/unique_handle.hpp"
#include "platform/win32/internet_settings.hpp"
#include "platform/win32/strings.hpp"
#include "platform/win32/windows.hpp"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <shlwapi.h>
#include <vector>
#include <winhttp.h>

namespace kovel {
namespace {

using platform::win32::to_utf16;
using platform::win32::to_utf8;

struct InternetHandleTraits {
    using Native = HINTERNET;
    static HINTERNET invalid() { return nullptr; }
    static bool is_valid(HINTERNET handle) { return handle != nullptr; }
    static void close(HINTERNET handle) { ::WinHttpCloseHandle(handle); }
};
using InternetHandle = platform::UniqueHandle<InternetHandleTraits>;

// One hop's calls run asynchronously, so that a stop or the deadline end the wait at once whatever WinHTTP
// is doing; it reports each call's end here. WinHTTP keeps its own reference until it closes the
// request handle, since a call may still end after the exchange was given up.
struct AsyncHop {
    enum class Step { running, done, failed };

    std::mutex mutex;
    std::condition_variable_any changed;
    Step step = Step::running;
    DWORD error = 0;      // of a failed call
    DWORD bytes_read = 0; // by the last WinHttpReadData
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(64 * 1024);
    std::shared_ptr<AsyncHop> held_by_winhttp;

    void begin_call() {
        const std::lock_guard lock(mutex);
        step = Step::running;
    }
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, void* information, DWORD length) {
    auto* hop = reinterpret_cast<AsyncHop*>(context);
    if (!hop)
        return;
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        auto last_reference = std::move(hop->held_by_winhttp);
        return;
    }
    const std::lock_guard lock(hop->mutex);
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        hop->step = AsyncHop::Step::done;
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        hop->bytes_read = length;
        hop->step = AsyncHop::Step::done;
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        hop->error = static_cast<WINHTTP_ASYNC_RESULT*>(information)->dwError;
        hop->step = AsyncHop::Step::failed;
        break;
    default:
        return;
    }
    hop->changed.notify_all();
}

// Where one hop goes, taken apart as WinHttpConnect and WinHttpOpenRequest want it.
struct Target {
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring object; // path and query
    bool secure = false;
};

Result<Target> target_of(const std::string& url) {
    auto parsed = TRY(Url::parse(url));
    if (parsed.scheme() != "http" && parsed.scheme() != "https")
        return make_error("Protocol \"" + parsed.scheme() + "\" not supported");
    Target target;
    target.secure = parsed.scheme() == "https";
    std::string host = parsed.host();
    if (host.starts_with('[')) // WinHttpConnect takes an IPv6 address without its brackets
        host = host.substr(1, host.size() - 2);
    target.host = to_utf16(host);
    target.port =
        parsed.port().value_or(target.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
    target.object = to_utf16(parsed.path() + (parsed.query() ? "?" + *parsed.query() : std::string()));
    return target;
}

// The proxy of one hop as WinHTTP names it ("host:port"), or nothing to go directly.
Result<std::optional<std::wstring>> proxy_for(const HttpGetRequest& request, const std::string& scheme,
                                              const Url& destination) {
    std::optional<std::string> proxy = request.proxy;
    if (!proxy)
        proxy =
            internet_proxy_for(platform::win32::read_internet_proxy_settings(), scheme, destination.host());
    if (!proxy || proxy->empty())
        return std::optional<std::wstring>();
    auto parsed = Url::parse(*proxy);
    if (!parsed || parsed->scheme() != "http" || parsed->host().empty())
        return make_error("unsupported proxy " + *proxy + ": WinHTTP reaches plain http proxies only");
    return std::optional<std::wstring>(
        to_utf16(parsed->host() + ":" + std::to_string(parsed->port().value_or(80))));
}

Error winhttp_error(DWORD code, const Target& target) {
    const std::string host = to_utf8(target.host);
    switch (code) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return make_error("Could not resolve host: " + host);
    case ERROR_WINHTTP_CANNOT_CONNECT:
        return make_error("Failed to connect to " + host + " port " + std::to_string(target.port));
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
        return make_error("SSL certificate problem: the certificate of " + host +
                          " failed the check (WinHTTP error " + std::to_string(code) + ")");
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        return make_error("SSL connect error: the secure channel with " + host + " failed (WinHTTP error " +
                          std::to_string(code) + ")");
    case ERROR_WINHTTP_CONNECTION_ERROR:
        return make_error("the connection to " + host + " was reset (WinHTTP error " + std::to_string(code) +
                          ")");
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        return make_error("the answer of " + host + " is not HTTP (WinHTTP error " + std::to_string(code) +
                          ")");
    default:
        return make_error("the exchange with " + host + " failed (WinHTTP error " + std::to_string(code) +
                          ")");
    }
}

// How a failed WinHTTP call ends the exchange: a stop or the deadline come before the call's own error.
Error failure(DWORD code, const HttpGetRequest& request, const http_hops::Deadline& deadline,
              const Target& target) {
    if (request.stop.stop_requested())
        return cancelled_error();
    if (deadline.limited() && (code == ERROR_WINHTTP_TIMEOUT || deadline.passed()))
        return deadline.timed_out();
    return winhttp_error(code, target);
}

// Waits for the end of the call begun last, a stop or the deadline, whichever comes first.
Result<void> wait_for_call(AsyncHop& hop, const HttpGetRequest& request, const http_hops::Deadline& deadline,
                           const Target& target) {
    std::unique_lock lock(hop.mutex);
    auto ended = [&] { return hop.step != AsyncHop::Step::running; };
    const bool in_time = deadline.limited()
                             ? hop.changed.wait_for(lock, request.stop, deadline.remaining(), ended)
                             : hop.changed.wait(lock, request.stop, ended);
    if (!in_time)
        return request.stop.stop_requested() ? cancelled_error() : deadline.timed_out();
    if (hop.step == AsyncHop::Step::failed)
        return failure(hop.error, request, deadline, target);
    return {};
}

// Starts one asynchronous call (`start` returns what the WinHTTP function returned) and waits for it.
template <class Start>
Result<void> call(AsyncHop& hop, const HttpGetRequest& request, const http_hops::Deadline& deadline,
                  const Target& target, Start start) {
    if (deadline.passed())
        return deadline.timed_out();
    hop.begin_call();
    if (!start())
        return failure(::GetLastError(), request, deadline, target);
    return wait_for_call(hop, request, deadline, target);
}

// The request's headers for this hop in the form WinHttpSendRequest adds them. WinHTTP keeps only the
// first of several lines with one name, so repeated names travel as one line with the values joined by
// commas, which HTTP reads as the same.
std::wstring header_block(const HttpHeaders& headers) {
    HttpHeaders joined;
    for (const auto& [name, value] : headers) {
        auto same = std::ranges::find_if(
            joined, [&](const auto& header) { return equals_ignoring_ascii_case(header.first, name); });
        if (same == joined.end())
            joined.emplace_back(name, value);
        else
            same->second += ", " + value;
    }
    std::string block;
    for (const auto& [name, value] : joined)
        block += name + ": " + value + "\r\n";
    return to_utf16(block);
}

Result<HttpResponseHead> received_head(HINTERNET request) {
    DWORD size = 0;
    ::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                          &size, WINHTTP_NO_HEADER_INDEX);
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                               raw.data(), &size, WINHTTP_NO_HEADER_INDEX))
        return make_error("could not read the response head (WinHTTP error " +
                          std::to_string(::GetLastError()) + ")");
    raw.resize(size / sizeof(wchar_t));
    const std::string text = to_utf8(raw);
    HttpResponseHead head;
    for (size_t start = 0; start < text.size();) {
        size_t end = std::min(text.find("\r\n", start), text.size());
        if (end > start)
            http_hops::read_head_line(head, std::string_view(text).substr(start, end - start));
        start = end + 2;
    }
    return head;
}

// The absolute address that a Location value names, read against the address that gave it.
Result<std::string> resolve_location(const std::string& base, const std::string& location) {
    const std::wstring wide_base = to_utf16(base), wide_location = to_utf16(location);
    std::wstring resolved(2048, L'\0');
    auto size = static_cast<DWORD>(resolved.size());
    HRESULT combined =
        ::UrlCombineW(wide_base.c_str(), wide_location.c_str(), resolved.data(), &size, URL_ESCAPE_UNSAFE);
    if (combined == E_POINTER) { // `size` now says how much is needed
        resolved.resize(size);
        combined = ::UrlCombineW(wide_base.c_str(), wide_location.c_str(), resolved.data(), &size,
                                 URL_ESCAPE_UNSAFE);
    }
    if (combined != S_OK)
        return make_error("invalid redirect location: " + location);
    resolved.resize(size);
    return to_utf8(resolved);
}

// What one hop ended with.
struct HopEnd {
    HttpResponseHead head;
    std::optional<std::string> redirect_to;
};

Result<HopEnd> exchange(const HttpGetRequest& request, const HttpBodyReader& reader,
                        const http_hops::HopRules& hops, const std::string& url,
                        const http_hops::Deadline& deadline) {
    const Target target = TRY(target_of(url));
    const auto proxy = TRY(proxy_for(request, hops.scheme(), TRY(Url::parse(url))));
    // A session of its own for each hop, since the proxy can differ from hop to hop and a session's proxy
    // is the one that every WinHTTP honours.
    const std::wstring user_agent = to_utf16(request.user_agent);
    InternetHandle session(::WinHttpOpen(
        user_agent.c_str(), proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
        proxy ? proxy->c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session)
        return make_error("failed to create an HTTP client (WinHTTP error " +
                          std::to_string(::GetLastError()) + ")");
    InternetHandle connection(::WinHttpConnect(session.get(), target.host.c_str(), target.port, 0));
    if (!connection)
        return winhttp_error(::GetLastError(), target);
    // The address is already in its canonical, percent-encoded form: WinHTTP must not encode it again.
    InternetHandle handle(::WinHttpOpenRequest(connection.get(), L"GET", target.object.c_str(), nullptr,
                                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                               WINHTTP_FLAG_ESCAPE_DISABLE |
                                                   WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                                                   (target.secure ? WINHTTP_FLAG_SECURE : 0)));
    if (!handle)
        return winhttp_error(::GetLastError(), target);
    auto hop = std::make_shared<AsyncHop>();
    auto context = reinterpret_cast<DWORD_PTR>(hop.get());
    if (::WinHttpSetStatusCallback(handle.get(), on_status,
                                   WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                   0) == WINHTTP_INVALID_STATUS_CALLBACK ||
        !::WinHttpSetOption(handle.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context))
        return winhttp_error(::GetLastError(), target);
    hop->held_by_winhttp = hop;

    // Redirects are followed here, by the shared rules; cookies are never kept between requests.
    DWORD disabled = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    ::WinHttpSetOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled);
    // WinHTTP's own limits would end a long exchange that the caller allowed; what was allowed is
    // enforced by the waits, these only free WinHTTP's work once it is given up.
    const int limit =
        deadline.limited()
            ? static_cast<int>(std::min<std::int64_t>(deadline.remaining().count() + 1000, INT_MAX))
            : INT_MAX;
    ::WinHttpSetTimeouts(handle.get(), limit, limit, limit, limit);

    const std::wstring headers = header_block(hops.headers());
    TRY(call(*hop, request, deadline, target, [&] {
        return ::WinHttpSendRequest(
            handle.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
            static_cast<DWORD>(headers.size()), WINHTTP_NO_REQUEST_DATA, 0, 0, context);
    }));
    TRY(call(*hop, request, deadline, target,
             [&] { return ::WinHttpReceiveResponse(handle.get(), nullptr); }));

    HopEnd end{TRY(received_head(handle.get())), std::nullopt};
    if (const std::string* location = end.head.header("Location");
        location && http_hops::is_followed_redirect(end.head.status)) {
        end.redirect_to = TRY(resolve_location(url, *location));
        return end;
    }
    if (reader.on_head && !reader.on_head(end.head))
        return end;

    std::uint64_t received = 0;
    for (;;) {
        TRY(call(*hop, request, deadline, target, [&] {
            return ::WinHttpReadData(handle.get(), hop->buffer.data(), static_cast<DWORD>(hop->buffer.size()),
                                     nullptr);
        }));
        const DWORD read = hop->bytes_read;
        if (read == 0)
            break;
        received += read;
        if (reader.on_piece)
            TRY(reader.on_piece({hop->buffer.data(), read}));
    }
    // WinHTTP may report a connection that closed early as the body's end.
    if (const std::string* length = end.head.header("Content-Length")) {
        const std::uint64_t announced = std::strtoull(length->c_str(), nullptr, 10);
        if (received < announced)
            return make_error("transfer closed with " + std::to_string(announced - received) +
                              " bytes remaining to read");
    }
    return end;
}

} // namespace

Result<HttpResponseHead> http_get(const HttpGetRequest& request, const HttpBodyReader& reader) {
    if (request.root_certificates)
        return make_error("WinHTTP checks certificates against the system's store only");
    const http_hops::Deadline deadline(request.timeout);
    http_hops::HopRules hops(request);
    std::string url = request.url;
    for (;;) {
        TRY(hops.enter(url));
        if (request.stop.stop_requested())
            return cancelled_error();
        auto end = TRY(exchange(request, reader, hops, url, deadline));
        if (!end.redirect_to)
            return end.head;
        TRY(hops.count_redirect());
        url = std::move(*end.redirect_to);
    }
}

} // namespace kovel
