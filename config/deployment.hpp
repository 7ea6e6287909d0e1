#pragma once

#include <string_view>

namespace kovel::config {

// Values that each build supplies (production defaults live in the build files).
struct DeploymentValues {
    std::string_view service_domain;
    std::string_view remote_url;
    std::string_view update_endpoint;
    std::string_view update_pubkey; // base64 of a minisign public-key file
    std::string_view dev_host;
    bool insecure_update_transport = false;
    std::string_view version; // the release this build is: three numbers
};

} // namespace kovel::config
