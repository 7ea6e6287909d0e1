/*
 * Works out which origins may receive the bridge scripts and turns them into a test that runs
 * inside the document. The grants of the access-control table become a set of patterns, each
 * pattern is parsed into an origin, and the origins become a JavaScript condition. One pattern
 * that cannot be reduced to an origin fails the whole list. The native match and the script
 * condition apply the same rules, so a change to one needs the same change in the other.
 */
#include "bridge/document_origins.hpp"

#include "bridge/invoke.hpp"

#include <algorithm>
#include <set>

namespace kovel::bridge {
namespace {

Result<DocumentOrigin> origin_of_pattern(const std::string& text) {
    auto not_an_origin = [&text] {
        return make_error("the URL pattern " + text +
                          " does not name an origin, so the bridge scripts cannot be limited to it");
    };
    DocumentOrigin origin;
    std::string plain = text;
    if (auto authority = plain.find("://");
        authority != std::string::npos && plain.compare(authority + 3, 2, "*.") == 0) {
        origin.subdomains = true;
        plain.erase(authority + 3, 2);
    }
    auto url = Url::parse(plain);
    // Anything beyond scheme, host and port is refused, because the origin would drop it and so
    // cover more than the pattern says. The text check also catches a "*" left anywhere else.
    if (!url || !url->has_host() || !url->username().empty() || !url->password().empty() ||
        (!url->path().empty() && url->path() != "/") || url->query() || url->fragment() ||
        plain.find_first_of("*?#") != std::string::npos)
        return not_an_origin();
    origin.scheme = url->scheme();
    origin.host = url->host();
    origin.port = url->port();
    return origin;
}

} // namespace

bool DocumentOrigin::matches(const Url& url) const {
    if (url.scheme() != scheme || url.port() != port)
        return false;
    if (!subdomains)
        return url.host() == host;
    // The dot keeps "xa.com" from matching host "a.com", and the length test needs at least one
    // character before it: "x.a.com" has 7, more than 5 + 1, while ".a.com" has only 6.
    return url.host().size() > host.size() + 1 && url.host().ends_with("." + host);
}

Result<std::vector<DocumentOrigin>> granted_document_origins(const config::AccessControl& access,
                                                             const std::string& local_origin) {
    bool local = false;
    std::set<std::string> patterns;
    for (const auto& [command, grants] : access.allowed())
        for (const auto& grant : grants) {
            if (grant.remote)
                patterns.insert(grant.remote->text);
            else
                local = true;
        }
    // The local origin goes through the same parser as the remote patterns, and the set drops
    // duplicates.
    if (local)
        patterns.insert(local_origin);

    std::vector<DocumentOrigin> origins;
    for (const auto& pattern : patterns) {
        auto origin = origin_of_pattern(pattern);
        if (!origin)
            return origin.error();
        origins.push_back(std::move(*origin));
    }
    return origins;
}

// The strings take the form that location reports: the protocol with its colon, the port as text
// and empty for the default one. An empty list gives a condition that is always false.
std::string document_condition(const std::vector<DocumentOrigin>& origins) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& origin : origins)
        list.push_back({{"protocol", origin.scheme + ":"},
                        {"hostname", origin.host},
                        {"port", origin.port ? std::to_string(*origin.port) : ""},
                        {"subdomains", origin.subdomains}});
    // Read at document start, before any of the page's script could change what it finds.
    return json_text(list) +
           ".some((o) => location.protocol === o.protocol && location.port === o.port &&"
           " (o.subdomains ? location.hostname.length > o.hostname.length + 1 &&"
           " location.hostname.endsWith('.' + o.hostname) : location.hostname === o.hostname))";
}

} // namespace kovel::bridge
