/*
 * Picks the proxy URL for one scheme and host from settings whose server and bypass lists are
 * plain text. A disabled proxy or a bypassed host gives nullopt. Otherwise the server entries are
 * scanned once: an entry for the scheme wins over one without a key, which wins over a SOCKS
 * entry.
 */
#include "common/internet_proxy.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <vector>

namespace kovel {
namespace {

// The pieces are views into `text` and must not outlive it. Empty ones are dropped: "a;;b" gives
// "a" and "b".
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    for (size_t start = 0; start < text.size();) {
        size_t end = std::min(text.find_first_of(separators, start), text.size());
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// "*" matches any run of characters; everything else matches itself, ignoring ASCII letter case.
bool wildcard_match(std::string_view pattern, std::string_view text) {
    size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && ascii_lower(pattern[p]) == ascii_lower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Let the last star take one more character and try again. With "*.com" and "a.b.com",
            // "c" fails on "b", and the star grows until it covers "a.b".
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool bypassed(std::string_view bypass, std::string_view host) {
    for (auto pattern : split(bypass, "; \t,")) {
        if (equals_ignoring_ascii_case(pattern, "<local>")) {
            // "intranet" counts as local, "intranet.example" does not and goes on to the next
            // pattern.
            if (host.find('.') == std::string_view::npos)
                return true;
        } else if (wildcard_match(pattern, host)) {
            return true;
        }
    }
    return false;
}

std::string proxy_url(std::string_view address, std::string_view default_scheme) {
    if (address.find("://") != std::string_view::npos)
        return std::string(address);
    return std::string(default_scheme) + "://" + std::string(address);
}

} // namespace

std::optional<std::string> internet_proxy_for(const InternetProxySettings& settings, std::string_view scheme,
                                              std::string_view host) {
    if (!settings.enabled || bypassed(settings.bypass, host))
        return std::nullopt;
    std::optional<std::string> own, every, socks;
    // The scan doesn't stop at a match, so a later entry of the same sort replaces an earlier one.
    for (auto entry : split(settings.server, "; \t")) {
        size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            every = proxy_url(entry, "http");
            continue;
        }
        std::string_view key = entry.substr(0, equals), address = entry.substr(equals + 1);
        if (address.empty()) // "http=": no proxy for that scheme
            continue;
        if (equals_ignoring_ascii_case(key, scheme))
            own = proxy_url(address, "http");
        else if (equals_ignoring_ascii_case(key, "socks"))
            socks = proxy_url(address, "socks4");
    }
    if (own)
        return own;
    if (every)
        return every;
    return socks;
}

} // namespace kovel
