/*
 * Holds the parts of an HTTP GET that do not depend on the library sending it: reading response
 * heads, carrying state across redirects, measuring the time limit and naming statuses. For each
 * hop a client first passes the address to HopRules::enter, then asks for the headers, since these
 * depend on the origin comparison that enter stored. Head lines go to read_head_line one at a time
 * and in order, building up one HttpResponseHead. A Deadline made once for the request covers all
 * hops, so a slow redirect leaves less time for the next.
 */
#include "http/http_client.hpp"

#include "common/text.hpp"
#include "common/url.hpp"
#include "http/http_hops.hpp"

#include <algorithm>
#include <cstdlib>

namespace kovel {
namespace http_hops {
namespace {

// Headers that must not travel to another origin than the one the caller addressed.
bool is_credential_header(std::string_view name) {
    return equals_ignoring_ascii_case(name, "Authorization") || equals_ignoring_ascii_case(name, "Cookie") ||
           equals_ignoring_ascii_case(name, "Proxy-Authorization");
}

// An address that does not parse gives an empty origin.
std::string origin_of(const std::string& url) {
    auto parsed = Url::parse(url);
    return parsed ? parsed->origin() : std::string();
}

// The result is a view into the caller's text, so it must not outlive it.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

} // namespace

// The folding test needs the raw line, because trimming removes the leading blank that marks a
// continuation. It also comes before the search for a colon: after "X-A: 1", the line " b:2"
// extends the value to "1 b:2" instead of adding a header "b".
void read_head_line(HttpResponseHead& head, std::string_view raw_line) {
    const std::string_view line = trim(raw_line);
    if (line.starts_with("HTTP/")) { // a new response head (after 1xx answers too)
        head = {};
        auto space = line.find(' ');
        head.status =
            space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    } else if ((raw_line.starts_with(' ') || raw_line.starts_with('\t')) && !head.headers.empty()) {
        // obsolete line folding
        head.headers.back().second += ' ';
        head.headers.back().second += line;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        head.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                  std::string(trim(line.substr(colon + 1))));
    }
}

bool is_followed_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HopRules::HopRules(const HttpGetRequest& request)
    : request_(request), original_origin_(origin_of(request.url)) {}

// The scheme check looks at the previous hop, so it must run before scheme_ is overwritten: http
// to https is accepted, but a following http is refused. The origin is compared with the first
// address instead, so a hop back to it carries credentials again. An address that does not parse
// has an empty scheme and never counts as the same origin.
Result<void> HopRules::enter(const std::string& url) {
    auto parsed = Url::parse(url);
    std::string scheme = parsed ? parsed->scheme() : std::string();
    if (scheme_ == "https" && scheme != "https" && !request_.allow_insecure_redirects)
        return make_error(std::string(kHttpInsecureRedirect) + url);
    scheme_ = std::move(scheme);
    same_origin_ = parsed && parsed->origin() == original_origin_;
    return {};
}

HttpHeaders HopRules::headers() const {
    HttpHeaders sent;
    for (const auto& header : request_.headers)
        if (same_origin_ || !is_credential_header(header.first))
            sent.push_back(header);
    return sent;
}

// With 10 redirects already counted, the next call fails and leaves the count as it is.
Result<void> HopRules::count_redirect() {
    if (redirects_ == kMaxHttpRedirects)
        return make_error("Maximum (" + std::to_string(kMaxHttpRedirects) + ") redirects followed");
    ++redirects_;
    return {};
}

// Longer limits are cut to a century so that the end cannot overflow the clock.
Deadline::Deadline(const std::optional<std::chrono::milliseconds>& limit)
    : limit_(limit),
      end_(std::chrono::steady_clock::now() + std::min(limit.value_or(std::chrono::milliseconds::zero()),
                                                       std::chrono::milliseconds(std::chrono::days(36500)))) {
}

// Rounds up, so 0.2 ms left gives 1 ms and a wait of that length does not end before the deadline.
// Without a limit the end is the moment of construction and this gives zero, so callers must ask
// limited() first.
std::chrono::milliseconds Deadline::remaining() const {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds::zero());
}

Error Deadline::timed_out() const {
    return make_error("Operation timed out after " +
                      std::to_string(limit_.value_or(std::chrono::milliseconds::zero()).count()) +
                      " milliseconds");
}

} // namespace http_hops

// The pointer leads into this head's own list and holds only while that list is unchanged.
const std::string* HttpResponseHead::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equals_ignoring_ascii_case(key, name))
            return &value;
    return nullptr;
}

std::string http_status_text(int status) {
    static constexpr std::pair<int, std::string_view> kPhrases[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    // A code missing from the table, such as 306, falls through to the text below.
    for (const auto& [code, phrase] : kPhrases)
        if (code == status)
            return std::to_string(status) + " " + std::string(phrase);
    return std::to_string(status) + " <unknown status code>";
}

} // namespace kovel
