#pragma once

#include "common/http_message.hpp"
#include "common/result.hpp"
#include "services/updater/updater.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace kovel::services::updater {

struct DownloadOptions {
    HttpHeaders headers; // replaces the check's headers for this download
    std::optional<std::chrono::milliseconds> timeout;
};

// Receives "Started", "Progress" and "Finished" as the page sees them, in order.
using DownloadEventSink = std::function<void(const nlohmann::json& event)>;

// Fetches the update's installer into memory and verifies its signature with `public_key`; nothing is
// returned unless the signature holds.
Result<std::vector<std::uint8_t>> download_installer(const UpdateResource& update,
                                                     const DownloadOptions& options,
                                                     std::string_view public_key,
                                                     const DownloadEventSink& on_event);

} // namespace kovel::services::updater
