#pragma once

#include "common/embedded_file.hpp"
#include "common/result.hpp"
#include "common/semver.hpp"
#include "common/url.hpp"
#include "config/acl.hpp"
#include "config/assets.hpp"
#include "config/deployment.hpp"
#include "config/window_config.hpp"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

namespace kovel::config {

struct Identity {
    std::string product_name;
    std::string executable_name;
    std::string version;
    std::string identifier;
};

enum class BridgePattern { Brownfield };

struct SecuritySettings {
    std::optional<std::string> content_security_policy;
    bool freeze_prototype = false;
    std::map<std::string, std::string> extra_response_headers;
    BridgePattern pattern = BridgePattern::Brownfield;
};

struct BuildSettings {
    Url dev_url;
    std::string frontend_dist;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string crate_name;
};

// A straight RGBA8 image, rows top to bottom.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

// Everything the program is built with. Made once at start-up and read-only afterwards, so it may be
// read from any thread without locking.
class AppContext {
public:
    const Identity& identity() const { return identity_; }
    const std::vector<WindowConfig>& windows() const { return windows_; }
    const SecuritySettings& security() const { return security_; }
    const BuildSettings& build() const { return build_; }
    const std::vector<std::string>& bundle_icons() const { return bundle_icons_; }
    // The settings object of one service, or null when it has none.
    const nlohmann::json* service_settings(std::string_view service) const;
    const AssetTable& assets() const { return assets_; }
    // The origin of the remote application ("https://host[:port]"), where the splash page sends the window.
    const std::string& remote_origin() const { return remote_origin_; }
    const PackageInfo& package() const { return package_; }
    const AccessControl& access_control() const { return access_control_; }
    const RgbaImage& default_window_icon() const { return icon_; }

    friend Result<AppContext> build_app_context(const DeploymentValues& deployment,
                                                std::span<const EmbeddedFile> splash_assets);

private:
    AppContext(std::span<const EmbeddedFile> splash_assets, std::string remote_origin)
        : assets_(splash_assets), remote_origin_(std::move(remote_origin)) {}

    Identity identity_;
    std::vector<WindowConfig> windows_;
    SecuritySettings security_;
    BuildSettings build_;
    std::vector<std::string> bundle_icons_;
    nlohmann::json plugin_settings_;
    AssetTable assets_;
    std::string remote_origin_;
    PackageInfo package_;
    AccessControl access_control_;
    RgbaImage icon_;
};

// The program's names, with the version of its build, known before (and without) the context.
Identity program_identity(std::string_view version);

// Builds the context from this build's deployment values and embedded splash files.
Result<AppContext> build_app_context(const DeploymentValues& deployment,
                                     std::span<const EmbeddedFile> splash_assets);

// This executable's deployment values and its context; defined by the build for each program variant.
const DeploymentValues& deployment_values();
Result<AppContext> create_app_context();

} // namespace kovel::config
