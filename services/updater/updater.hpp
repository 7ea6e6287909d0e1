#pragma once

#include "bridge/resources.hpp"
#include "common/http_message.hpp"
#include "common/rfc3339.hpp"
#include "common/semver.hpp"
#include "common/url.hpp"
#include "shell/service.hpp"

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

// An installer that a download fetched and verified, kept for a later install.
struct DownloadedInstaller final : bridge::Resource {
    std::vector<std::uint8_t> bytes;
};

// Sent with every update request.
inline constexpr std::string_view kUserAgent = "kovel-connect-updater/1.0";

// The `updater` service: check, download, install and download_and_install.
std::unique_ptr<shell::Service> make_service();

} // namespace kovel::services::updater
