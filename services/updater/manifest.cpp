/*
 * Turns the JSON of an update manifest into a Manifest and later picks the package for a platform
 * key out of it. read_manifest() goes from version over notes and date to the packages, and the
 * first error ends the reading. Depending on `platforms`, it fills either the map of packages or
 * the single one, and package_for() builds on that choice. The helpers check that a value is an
 * object before they look up its members.
 */
#include "services/updater/manifest.hpp"

#include "bridge/invoke.hpp"

namespace kovel::services::updater {
namespace {

// An optional string member: absent and null are both none.
Result<std::optional<std::string>> optional_string(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end())
        return std::optional<std::string>();
    return bridge::ArgDecoder<std::optional<std::string>>::decode(*found);
}

Result<Url> parse_url(const nlohmann::json& value) {
    return Url::parse(TRY(bridge::ArgDecoder<std::string>::decode(value)));
}

Result<Package> read_platform_entry(const nlohmann::json& entry) {
    if (!entry.is_object())
        return bridge::invalid_type(entry, "a map");
    // A null url or signature counts as present here and goes to the string decoder, unlike in
    // read_single_package(), where null reads as not set.
    auto url = entry.find("url");
    if (url == entry.end())
        return make_error("missing field `url`");
    auto signature = entry.find("signature");
    if (signature == entry.end())
        return make_error("missing field `signature`");
    auto parsed_url = TRY(parse_url(*url));
    return Package{std::move(parsed_url), TRY(bridge::ArgDecoder<std::string>::decode(*signature))};
}

Result<std::map<std::string, Package>> read_platforms(const nlohmann::json& platforms) {
    if (!platforms.is_object())
        return bridge::invalid_type(platforms, "a map");
    std::map<std::string, Package> entries;
    // One entry that cannot be read fails the whole manifest, even if it belongs to another
    // platform than the one asked for later.
    for (const auto& [key, value] : platforms.items())
        entries.insert_or_assign(key, TRY(read_platform_entry(value)));
    return entries;
}

Result<Package> read_single_package(const nlohmann::json& manifest) {
    auto url = manifest.find("url");
    if (url == manifest.end() || url->is_null())
        return make_error("the `url` field was not set on the updater response");
    auto parsed_url = TRY(parse_url(*url));
    auto signature = TRY(optional_string(manifest, "signature"));
    if (!signature)
        return make_error("the `signature` field was not set on the updater response");
    return Package{std::move(parsed_url), std::move(*signature)};
}

} // namespace

Result<Package> Manifest::package_for(const std::string& platform_key) const {
    // The single form ignores the key. The dereference needs `package` to be set, which
    // read_manifest() sees to when it leaves `platforms` empty.
    if (!platforms)
        return *package;
    auto found = platforms->find(platform_key);
    if (found == platforms->end())
        return make_error("the platform `" + platform_key +
                          "` was not found on the response `platforms` object");
    return found->second;
}

Result<Manifest> read_manifest(const nlohmann::json& json) {
    if (!json.is_object())
        return bridge::invalid_type(json, "an update manifest object");

    Manifest manifest;
    auto version = json.find("version");
    // `name` stands in when `version` is absent. A `version` of null is still the one taken, and
    // goes to the decoder.
    if (version == json.end())
        version = json.find("name");
    if (version == json.end())
        return make_error("missing field `version`");
    auto version_text = TRY(bridge::ArgDecoder<std::string>::decode(*version));
    std::string_view unprefixed = version_text;
    // However many leading v's there are, they are dropped: "vv1.4.0" becomes "1.4.0". The view
    // points into version_text, which has to live until the parse is done.
    while (unprefixed.starts_with('v'))
        unprefixed.remove_prefix(1);
    manifest.version = TRY(SemVer::parse(unprefixed));
    manifest.notes = TRY(optional_string(json, "notes"));

    if (auto pub_date = TRY(optional_string(json, "pub_date"))) {
        auto date = DateTime::parse_rfc3339(*pub_date);
        if (!date)
            return make_error("invalid value for `pub_date`: " + date.error().message);
        manifest.pub_date = *date;
    }

    // With `platforms` present, a top-level url and signature are not looked at at all.
    if (auto platforms = json.find("platforms"); platforms != json.end() && !platforms->is_null()) {
        // An empty object also lands here: it reads without error, and package_for() then fails
        // for any key.
        manifest.platforms = TRY(read_platforms(*platforms));
    } else {
        manifest.package = TRY(read_single_package(json));
    }
    return manifest;
}

} // namespace kovel::services::updater
