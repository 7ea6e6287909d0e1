#pragma once

#include "common/http_message.hpp"
#include "common/result.hpp"
#include "services/updater/installer_file.hpp"
#include "services/updater/update.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>

namespace kovel::services::updater {

struct DownloadOptions {
    HttpHeaders headers; // replaces the check's headers for this download
    std::optional<std::chrono::milliseconds> timeout;
    // The settings' dangerousInsecureTransportProtocol: without it the download URL must be https, and
    // so must every redirect.
    bool allow_insecure_transport = false;
    // Where the download's update folder is made.
    std::filesystem::path temporary_folder;
    // Ends the download with the HTTP client's cancellation error.
    std::stop_token stop;
};

// Receives "Started", "Progress" and "Finished" as the page sees them, in order.
using DownloadEventSink = std::function<void(const nlohmann::json& event)>;

// The error of a download URL that is not https while insecure transport is not allowed.
inline constexpr std::string_view kInsecureDownloadUrl =
    "The update download URL must use a secure protocol like `https`.";

// Streams the update's installer into a new file in an update folder of its own, hashing it on the way,
// and verifies its signature with `public_key`: memory stays flat whatever the installer's size. The file
// is returned only when the signature holds; on any failure the folder and the partial file are gone.
Result<std::unique_ptr<InstallerFile>> download_installer(const UpdateResource& update,
                                                          const DownloadOptions& options,
                                                          std::string_view public_key,
                                                          const DownloadEventSink& on_event);

} // namespace kovel::services::updater
