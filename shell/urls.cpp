/*
 * Works out the address a window starts on: an absolute one passes unchanged, the rest become
 * paths under the asset scheme's origin.
 */
#include "shell/backend.hpp"

namespace kovel::shell {

std::string scheme_origin(std::string_view scheme) {
#ifdef _WIN32
    return "http://" + std::string(scheme) + ".localhost";
#else
    return std::string(scheme) + "://localhost";
#endif
}

std::string window_start_url(const config::WindowConfig& config) {
    const std::string& url = config.url;
    auto scheme_end = url.find("://");
    bool absolute =
        scheme_end != std::string::npos && scheme_end > 0 && url.find_first_of("/?#") > scheme_end;
    if (absolute)
        return url;
    return scheme_origin(kAssetScheme) + "/" + (url.starts_with('/') ? url.substr(1) : url);
}

} // namespace kovel::shell
