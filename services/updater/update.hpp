#pragma once

// What the updater's commands hand one another: the offer of a check, a verified download, and the
// limits of their requests. Nothing here needs the shell, so download and install build without it.

#include "bridge/resources.hpp"
#include "common/http_message.hpp"
#include "common/rfc3339.hpp"
#include "common/semver.hpp"
#include "common/url.hpp"
#include "services/updater/installer_file.hpp"

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kovel::services::updater {

// What a check that offers an update leaves in the calling web view: the offer and everything that
// downloading and installing it need.
struct UpdateResource final : bridge::Resource {
    std::string current_version;
    SemVer version;
    std::optional<DateTime> date;
    std::optional<std::string> body;
    nlohmann::ordered_json raw_json; // the manifest as received
    Url download_url;
    std::string signature;
    std::string target;
    HttpHeaders headers; // as given to the check, without the Accept header the check adds
    std::optional<std::string> proxy;
    std::vector<std::string> installer_args;
    std::vector<std::string> arguments; // the process's arguments, program path first
    std::string product_name;
};

// An installer that a download fetched and verified, kept on disk for a later install; its update
// folder goes with the resource.
struct DownloadedInstaller final : bridge::Resource {
    explicit DownloadedInstaller(std::shared_ptr<InstallerFile> installer) : file(std::move(installer)) {}
    std::shared_ptr<InstallerFile> file;
};

// The largest update manifest a check reads; a longer body fails the check.
inline constexpr std::size_t kMaxManifestBytes = 1 << 20;

// Update requests (checks and downloads) in progress at once, over all web views; one more is refused.
inline constexpr std::size_t kMaxUpdateRequests = 32;

// Sent with every update request.
inline constexpr std::string_view kUserAgent = "kovel-connect-updater/1.0";

} // namespace kovel::services::updater
