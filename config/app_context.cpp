/*
 * Assembles the program's fixed settings into one AppContext: names, window, build data, updater
 * settings, access rules and icon. build_app_context works step by step and returns the first
 * error it meets, so a caller gets either a complete context or none. The identity is filled in
 * early because the window title, package name and version are taken from it.
 */
#include "config/app_context.hpp"

namespace kovel::config {

std::span<const EmbeddedFile> window_icon_files(); // generated from config/window_icon.rgba

namespace {

constexpr std::uint32_t kIconSize = 32;

nlohmann::json updater_settings(const DeploymentValues& deployment) {
    nlohmann::json settings = {
        {"endpoints", nlohmann::json::array({deployment.update_endpoint})},
        {"pubkey", deployment.update_pubkey},
        {"windows", {{"installMode", "passive"}}},
    };
    // The key is left out altogether, not set to false, when the flag is off.
    if (deployment.insecure_update_transport)
        settings["dangerousInsecureTransportProtocol"] = true;
    return settings;
}

} // namespace

Identity program_identity(std::string_view version) {
    return {
        .product_name = "Kovel Connect",
        .executable_name = "kovel-connect",
        .version = std::string(version),
        .identifier = "com.kovelconnect.desktop-app",
    };
}

// The pointer leads into plugin_settings_, so it must not be used after the context is gone.
const nlohmann::json* AppContext::service_settings(std::string_view service) const {
    auto found = plugin_settings_.find(service);
    return found == plugin_settings_.end() ? nullptr : &*found;
}

Result<AppContext> build_app_context(const DeploymentValues& deployment,
                                     std::span<const EmbeddedFile> splash_assets) {
    auto remote_url = Url::parse(deployment.remote_url);
    if (!remote_url)
        return make_error("the remote URL '" + std::string(deployment.remote_url) +
                          "': " + remote_url.error().message);
    // The URL has to be parsed first, as the constructor takes its origin and no later step sets
    // it.
    AppContext context(splash_assets, remote_url->origin());
    context.identity_ = program_identity(deployment.version);

    WindowConfig main_window;
    main_window.title = context.identity_.product_name;
    main_window.maximized = true;
    context.windows_.push_back(std::move(main_window));

    auto dev_url = Url::parse("http://" + std::string(deployment.dev_host) + ":5173/");
    if (!dev_url)
        return dev_url.error();
    context.build_ = {.dev_url = std::move(*dev_url), .frontend_dist = "../dist"};
    context.bundle_icons_ = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                             "icons/icon.icns", "icons/icon.ico"};
    // "updater" is the sole entry, so service_settings returns null for other names.
    context.plugin_settings_ = {{"updater", updater_settings(deployment)}};

    // Identity keeps the version as plain text; a string that does not parse as a semantic version
    // stops the build here.
    auto version = SemVer::parse(context.identity_.version);
    if (!version)
        return version.error();
    context.package_ = {
        .name = context.identity_.product_name,
        .version = std::move(*version),
        .authors = "you",
        .description = "A Kovel App",
        .crate_name = "app",
    };

    auto access_control = AccessControl::build(deployment);
    if (!access_control)
        return access_control.error();
    context.access_control_ = std::move(*access_control);

    auto icon = window_icon_files();
    // Four bytes per pixel make 32 * 32 * 4 = 4096 bytes. This check is what lets the image below
    // state its size.
    if (icon.size() != 1 || icon[0].bytes.size() != std::size_t{kIconSize} * kIconSize * 4)
        return make_error("the default window icon is not a 32 x 32 RGBA image");
    // The image is only a view, so the embedded bytes must outlive the context.
    context.icon_ = {kIconSize, kIconSize, icon[0].bytes};
    return context;
}

} // namespace kovel::config
