#pragma once

// The proxy settings of Windows (the user's Internet Settings: ProxyEnable, ProxyServer, ProxyOverride)
// and the proxy they give one request.

#include <optional>
#include <string>
#include <string_view>

namespace kovel {

struct InternetProxySettings {
    bool enabled = false; // ProxyEnable
    // ProxyServer: "host:port" for every scheme, or entries "scheme=host:port" separated by ";" or blanks.
    // A "socks=" entry serves, as SOCKS4, the schemes that have no entry of their own.
    std::string server;
    // ProxyOverride: host patterns separated by ";", "," or blanks, in which "*" stands for any run of
    // characters. A bare name matches that host alone, and "<local>" every host name without a dot.
    std::string bypass;
};

// The proxy URL for a request to `host` over `scheme` ("http" or "https"), or nothing when the request
// goes directly. An address without a scheme of its own gets "http://" ("socks4://" for the SOCKS entry).
std::optional<std::string> internet_proxy_for(const InternetProxySettings& settings, std::string_view scheme,
                                              std::string_view host);

} // namespace kovel
