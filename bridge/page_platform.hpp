#pragma once

#include <string>
#include <string_view>

namespace kovel::bridge {

// What page script is told of the platform, and where the web view reaches the program's URL schemes.
// The backend knows both; nothing above it tests the platform.
struct PagePlatform {
    // How a web view addresses a scheme the program serves.
    enum class SchemeAddress {
        SchemeHost,    // "<scheme>://localhost" (WebKitGTK)
        LocalhostHost, // "http://<scheme>.localhost" (WebView2)
    };

    std::string_view os_name;        // "linux", "windows"
    std::string_view path_separator; // "/", "\\"
    std::string_view path_delimiter; // ":", ";"
    SchemeAddress scheme_address = SchemeAddress::SchemeHost;

    // The origin of `scheme`'s documents: "kovel://localhost" or "http://kovel.localhost".
    std::string scheme_origin(std::string_view scheme) const {
        if (scheme_address == SchemeAddress::LocalhostHost)
            return "http://" + std::string(scheme) + ".localhost";
        return std::string(scheme) + "://localhost";
    }
};

} // namespace kovel::bridge
