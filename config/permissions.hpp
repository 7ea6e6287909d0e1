#pragma once

#include <string>
#include <vector>

namespace kovel::config {

// One service's permissions: an allow- and a deny- permission for each command, and the default set.
struct PermissionManifest {
    std::string name;                     // "autostart", "core:window", ...
    std::vector<std::string> commands;    // command names as services know them ("set_title")
    std::vector<std::string> default_set; // permission names; in "core", qualified default sets

    // "allow-set-title" / "deny-set-title"
    static std::string allow_permission(const std::string& command);
    static std::string deny_permission(const std::string& command);
    // The service name page script uses: "core:window" -> "window", "autostart" -> "autostart".
    std::string service() const;
};

// The 17 manifests from which the command table is resolved.
std::vector<PermissionManifest> permission_catalogue();

// The permissions granted to the main window, as "manifest:permission" (a manifest's default set is
// "manifest:default").
std::vector<std::string> granted_permissions();

} // namespace kovel::config
