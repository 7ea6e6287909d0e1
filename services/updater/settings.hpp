#pragma once

#include "common/result.hpp"
#include "common/url.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kovel::services::updater {

enum class InstallMode { BasicUi, Quiet, Passive };

// The service's section of the configuration, checked when the service starts.
struct UpdaterSettings {
    std::string pubkey; // base64 of the minisign public-key file
    std::vector<Url> endpoints;
    InstallMode install_mode = InstallMode::Passive;
    std::vector<std::string> installer_args;
    bool allow_insecure_transport = false;
};

// Reads the settings (null reads as an empty object). Unknown members are ignored; a member of the
// wrong type, an unknown install mode or an endpoint that is not https (unless insecure transport is
// allowed) fails with the message that start-up reports.
Result<UpdaterSettings> parse_settings(const nlohmann::json* settings);

} // namespace kovel::services::updater
