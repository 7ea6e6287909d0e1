#pragma once

#include "common/result.hpp"

#include <set>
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

// The manifests from which the command table is resolved.
std::vector<PermissionManifest> permission_catalogue();

// The permissions granted to the main window, as "manifest:permission" (a manifest's default set is
// "manifest:default").
std::vector<std::string> granted_permissions();

// Full command names ("plugin:window|hide") that a list of granted permissions allows and denies.
struct ResolvedPermissions {
    std::set<std::string> allowed;
    std::set<std::string> denied;
};

// Follows default sets and their references; an unknown manifest or permission is an error.
Result<ResolvedPermissions> resolve_permissions(const std::vector<PermissionManifest>& catalogue,
                                                const std::vector<std::string>& granted);

} // namespace kovel::config
