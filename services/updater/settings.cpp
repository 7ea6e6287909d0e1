/*
 * Reads the updater's configuration into UpdaterSettings and stops at the first member that does
 * not fit. `pubkey` is required; the others fall back to a default when absent or null. Whether
 * insecure transport is allowed is read before the endpoints, because their scheme is judged by
 * it.
 */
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
    // A missing mode takes the same path as a written "passive". The comparison is exact, so
    // "Quiet" is an unknown variant.
    auto text = TRY(member<std::string>(windows, "installMode", "passive"));
    if (text == "basicUi")
        return InstallMode::BasicUi;
    if (text == "quiet")
        return InstallMode::Quiet;
    if (text == "passive")
        return InstallMode::Passive;
    return make_error("unknown variant `" + text + "`, expected one of `basicUi`, `quiet`, `passive`");
}

} // namespace

Result<UpdaterSettings> parse_settings(const nlohmann::json* settings) {
    static const nlohmann::json empty = nlohmann::json::object();
    // Missing settings pass the map check as an empty object and then fail with "missing field
    // `pubkey`".
    const nlohmann::json& object = settings && !settings->is_null() ? *settings : empty;
    if (!object.is_object())
        return bridge::invalid_type(object, "a map");

    UpdaterSettings parsed;
    auto pubkey = object.find("pubkey");
    if (pubkey == object.end())
        return make_error("missing field `pubkey`");
    parsed.pubkey = TRY(bridge::ArgDecoder<std::string>::decode(*pubkey));

    // When both spellings are present the camel-case one decides and the other is not read, even
    // if the first is null.
    const char* insecure_key = object.contains("dangerousInsecureTransportProtocol")
                                   ? "dangerousInsecureTransportProtocol"
                                   : "dangerous-insecure-transport-protocol";
    parsed.allow_insecure_transport = TRY(member<bool>(object, insecure_key, false));

    for (const auto& text : TRY(member<std::vector<std::string>>(object, "endpoints", {}))) {
        auto url = TRY(Url::parse(text));
        if (url.scheme() != "https" && !parsed.allow_insecure_transport)
            return make_error("The configured updater endpoint must use a secure protocol like `https`.");
        parsed.endpoints.push_back(std::move(url));
    }

    // Without this section the mode stays Passive and the installer gets no configured arguments.
    auto windows = object.find("windows");
    if (windows != object.end() && !windows->is_null()) {
        if (!windows->is_object())
            return bridge::invalid_type(*windows, "a map");
        parsed.install_mode = TRY(parse_install_mode(*windows));
        parsed.installer_args = TRY(member<std::vector<std::string>>(*windows, "installerArgs", {}));
    }
    return parsed;
}

} // namespace kovel::services::updater
