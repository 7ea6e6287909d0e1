#pragma once

#include "config/app_context.hpp"

namespace kovel::testing {

inline constexpr config::DeploymentValues kTestDeployment{
    .service_domain = "kovel.test",
    .remote_url = "https://app.kovel.test/",
    .update_endpoint = "https://releases.kovel.test/desktop/latest.json",
    .update_pubkey = "dW50cnVzdGVkIGNvbW1lbnQ=",
    .dev_host = "10.1.2.3",
    .insecure_update_transport = false,
    .version = "1.0.4",
};

// The splash files as this build embeds them (generated for the unit tests).
std::span<const EmbeddedFile> test_splash_assets();

inline config::AppContext make_test_context() {
    return std::move(config::build_app_context(kTestDeployment, test_splash_assets())).value();
}

} // namespace kovel::testing
