#pragma once

#include "common/result.hpp"
#include "common/rfc3339.hpp"
#include "common/semver.hpp"
#include "common/url.hpp"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kovel::services::updater {

// Where one platform's installer is and how it is signed.
struct Package {
    Url url;
    std::string signature; // base64 of the minisign signature file
};

// An update manifest as an endpoint serves it.
struct Manifest {
    SemVer version;
    std::optional<std::string> notes;
    std::optional<DateTime> pub_date;
    // Exactly one of the two forms: installers per platform key, or one installer for every platform.
    std::optional<std::map<std::string, Package>> platforms;
    std::optional<Package> package;

    // The installer for this platform key; the per-platform form may lack it.
    Result<Package> package_for(const std::string& platform_key) const;
};

// Reads a manifest; unknown members are ignored. The error messages are those page script receives.
Result<Manifest> read_manifest(const nlohmann::json& json);

} // namespace kovel::services::updater
