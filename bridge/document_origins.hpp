#pragma once

#include "common/result.hpp"
#include "common/url.hpp"
#include "config/acl.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kovel::bridge {

// An origin whose top-level documents get the bridge scripts, and with them the invoke key.
struct DocumentOrigin {
    std::string scheme;
    std::string host;
    std::optional<std::uint16_t> port; // none: the scheme's default port
    bool subdomains = false;           // the hosts below `host`, not `host` itself

    bool matches(const Url& url) const;
};

// The origins the access-control table grants at least one command: local pages at `local_origin`, and
// every remote pattern of an allowed command's grants. A remote pattern that names more than an origin
// ("scheme://host[:port]", where the host may start with "*.") is an error: the bridge could not be
// limited to what it grants.
Result<std::vector<DocumentOrigin>> granted_document_origins(const config::AccessControl& access,
                                                             const std::string& local_origin);

// A script expression, true in a document at one of `origins` and nowhere else. The web view's own URL
// patterns compare hosts without their ports, so the test runs in the document, before the page's script.
std::string document_condition(const std::vector<DocumentOrigin>& origins);

} // namespace kovel::bridge
