#pragma once

// What both sides of the HTTP client share: which hops are followed, what each hop sends, and the limits
// of the whole exchange. Only the clients include this.

#include "http/http_client.hpp"

#include <chrono>

namespace kovel::http_hops {

// Adds one line of a response head as received, line break included or not: a status line
// ("HTTP/1.1 200 OK") starts a new head, "Name: value" adds a header, a line that starts with a blank
// continues the last one; a blank line adds nothing.
void read_head_line(HttpResponseHead& head, std::string_view line);

// Statuses whose Location is followed.
bool is_followed_redirect(int status);

// The addresses one request visits, from the one the caller gave through each redirect.
class HopRules {
public:
    explicit HopRules(const HttpGetRequest& request);

    // Checks the next address before anything is sent to it: a step down from https fails with
    // kHttpInsecureRedirect unless the request allows it.
    Result<void> enter(const std::string& url);
    // The scheme of the address entered last.
    const std::string& scheme() const { return scheme_; }
    // The request's headers for the address entered last: credential headers (Authorization, Cookie,
    // Proxy-Authorization) go only to the origin the caller addressed.
    HttpHeaders headers() const;
    // Counts a redirect about to be followed; one past kMaxHttpRedirects fails.
    Result<void> count_redirect();

private:
    const HttpGetRequest& request_;
    std::string original_origin_;
    std::string scheme_;
    bool same_origin_ = true;
    int redirects_ = 0;
};

// The request's one limit for the whole exchange, if it has one.
class Deadline {
public:
    explicit Deadline(const std::optional<std::chrono::milliseconds>& limit);

    bool limited() const { return limit_.has_value(); }
    // What is left, never below zero; only meaningful when limited().
    std::chrono::milliseconds remaining() const;
    bool passed() const { return limited() && remaining().count() == 0; }
    // The error of an exchange that ran out of time; it names the whole limit, not what was left of it.
    Error timed_out() const;

private:
    std::optional<std::chrono::milliseconds> limit_;
    std::chrono::steady_clock::time_point end_;
};

} // namespace kovel::http_hops
