/*
 * Chooses the address a window's web view first loads, from its configured `url`.
 */
#include "bridge/names.hpp"
#include "shell/backend.hpp"

namespace kovel::shell {

std::string window_start_url(const config::WindowConfig& config, const bridge::PagePlatform& platform) {
    const std::string& url = config.url;
    auto scheme_end = url.find("://");
    bool absolute =
        scheme_end != std::string::npos && scheme_end > 0 && url.find_first_of("/?#") > scheme_end;
    if (absolute)
        return url;
    return platform.scheme_origin(bridge::names::kAssetScheme) + "/" +
           (url.starts_with('/') ? url.substr(1) : url);
}

} // namespace kovel::shell
