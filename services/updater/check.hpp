#pragma once

#include "bridge/invoke.hpp"
#include "common/result.hpp"
#include "config/app_context.hpp"
#include "services/updater/request_options.hpp"
#include "services/updater/settings.hpp"
#include "services/updater/updater.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kovel::services::updater {

// The check's arguments as page script gave them.
struct CheckRequest {
    std::optional<std::vector<HeaderPair>> headers;
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::string> proxy;
    std::optional<std::string> target; // default: this platform's update target
};

// A release newer than the running program.
struct UpdateOffer {
    std::shared_ptr<UpdateResource> update;
    std::optional<std::string> date_text; // the release date in RFC 3339 form
};

// Asks the configured endpoints in turn for the update manifest and reads the release it offers for the
// target. None when the servers offer nothing newer than the running program. `arguments` are the
// process's, kept with the offer for the installer.
Result<std::optional<UpdateOffer>> check_for_update(const CheckRequest& request,
                                                    const UpdaterSettings& settings,
                                                    const config::AppContext& context,
                                                    std::vector<std::string> arguments,
                                                    const std::stop_token& stop);

// What page script receives for an offer that its web view holds as resource `rid`.
bridge::JsonText offer_metadata(const UpdateOffer& offer, std::uint32_t rid);

} // namespace kovel::services::updater
