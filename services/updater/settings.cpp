#include "services/updater/settings.hpp"

#include "bridge/invoke.hpp"

namespace kovel::services::updater {
namespace {

// The member `key` decoded as T, or `fallback` when it is absent or null.
template <class T> Result<T> member(const nlohmann::json& object, const char* key, T fallback) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return fallback;
    return bridge::ArgDecoder<T>::decode(*found);
}

Result<InstallMode> parse_install_mode(const nlohmann::json& windows) {
    auto text = member<std::string>(windows, "installMode", "passive");
    if (!text)
        return text.error();
    if (*text == "basicUi")
        return InstallMode::BasicUi;
    if (*text == "quiet")
        return InstallMode::Quiet;
    if (*text == "passive")
        return InstallMode::Passive;
    return make_error("unknown variant `" + *text + "`, expected one of `basicUi`, `quiet`, `passive`");
}

} // namespace

Result<UpdaterSettings> parse_settings(const nlohmann::json* settings) {
    static const nlohmann::json empty = nlohmann::json::object();
    const nlohmann::json& object = settings && !settings->is_null() ? *settings : empty;
    if (!object.is_object())
        return bridge::invalid_type(object, "a map");

    UpdaterSettings parsed;
    auto pubkey = object.find("pubkey");
    if (pubkey == object.end())
        return make_error("missing field `pubkey`");
    auto pubkey_text = bridge::ArgDecoder<std::string>::decode(*pubkey);
    if (!pubkey_text)
        return pubkey_text.error();
    parsed.pubkey = std::move(*pubkey_text);

    const char* insecure_key = object.contains("dangerousInsecureTransportProtocol")
                                   ? "dangerousInsecureTransportProtocol"
                                   : "dangerous-insecure-transport-protocol";
    auto insecure = member<bool>(object, insecure_key, false);
    if (!insecure)
        return insecure.error();
    parsed.allow_insecure_transport = *insecure;

    auto endpoints = member<std::vector<std::string>>(object, "endpoints", {});
    if (!endpoints)
        return endpoints.error();
    for (const auto& text : *endpoints) {
        auto url = Url::parse(text);
        if (!url)
            return url.error();
        if (url->scheme() != "https" && !parsed.allow_insecure_transport)
            return make_error("The configured updater endpoint must use a secure protocol like `https`.");
        parsed.endpoints.push_back(std::move(*url));
    }

    auto windows = object.find("windows");
    if (windows != object.end() && !windows->is_null()) {
        if (!windows->is_object())
            return bridge::invalid_type(*windows, "a map");
        auto mode = parse_install_mode(*windows);
        if (!mode)
            return mode.error();
        parsed.install_mode = *mode;
        auto installer_args = member<std::vector<std::string>>(*windows, "installerArgs", {});
        if (!installer_args)
            return installer_args.error();
        parsed.installer_args = std::move(*installer_args);
    }
    return parsed;
}

} // namespace kovel::services::updater
