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
    auto text = bridge::ArgDecoder<std::string>::decode(value);
    if (!text)
        return text.error();
    return Url::parse(*text);
}

Result<Package> read_platform_entry(const nlohmann::json& entry) {
    if (!entry.is_object())
        return bridge::invalid_type(entry, "a map");
    auto url = entry.find("url");
    if (url == entry.end())
        return make_error("missing field `url`");
    auto signature = entry.find("signature");
    if (signature == entry.end())
        return make_error("missing field `signature`");
    auto parsed_url = parse_url(*url);
    if (!parsed_url)
        return parsed_url.error();
    auto signature_text = bridge::ArgDecoder<std::string>::decode(*signature);
    if (!signature_text)
        return signature_text.error();
    return Package{std::move(*parsed_url), std::move(*signature_text)};
}

Result<std::map<std::string, Package>> read_platforms(const nlohmann::json& platforms) {
    if (!platforms.is_object())
        return bridge::invalid_type(platforms, "a map");
    std::map<std::string, Package> entries;
    for (const auto& [key, value] : platforms.items()) {
        auto entry = read_platform_entry(value);
        if (!entry)
            return entry.error();
        entries.insert_or_assign(key, std::move(*entry));
    }
    return entries;
}

Result<Package> read_single_package(const nlohmann::json& manifest) {
    auto url = manifest.find("url");
    if (url == manifest.end() || url->is_null())
        return make_error("the `url` field was not set on the updater response");
    auto parsed_url = parse_url(*url);
    if (!parsed_url)
        return parsed_url.error();
    auto signature = optional_string(manifest, "signature");
    if (!signature)
        return signature.error();
    if (!*signature)
        return make_error("the `signature` field was not set on the updater response");
    return Package{std::move(*parsed_url), std::move(**signature)};
}

} // namespace

Result<Package> Manifest::package_for(const std::string& platform_key) const {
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
    if (version == json.end())
        version = json.find("name");
    if (version == json.end())
        return make_error("missing field `version`");
    auto version_text = bridge::ArgDecoder<std::string>::decode(*version);
    if (!version_text)
        return version_text.error();
    std::string_view unprefixed = *version_text;
    while (unprefixed.starts_with('v'))
        unprefixed.remove_prefix(1);
    auto parsed_version = SemVer::parse(unprefixed);
    if (!parsed_version)
        return parsed_version.error();
    manifest.version = std::move(*parsed_version);

    auto notes = optional_string(json, "notes");
    if (!notes)
        return notes.error();
    manifest.notes = std::move(*notes);

    auto pub_date = optional_string(json, "pub_date");
    if (!pub_date)
        return pub_date.error();
    if (*pub_date) {
        auto date = DateTime::parse_rfc3339(**pub_date);
        if (!date)
            return make_error("invalid value for `pub_date`: " + date.error().message);
        manifest.pub_date = *date;
    }

    // With `platforms` present, a top-level url and signature are not looked at at all.
    if (auto platforms = json.find("platforms"); platforms != json.end() && !platforms->is_null()) {
        auto entries = read_platforms(*platforms);
        if (!entries)
            return entries.error();
        manifest.platforms = std::move(*entries);
    } else {
        auto package = read_single_package(json);
        if (!package)
            return package.error();
        manifest.package = std::move(*package);
    }
    return manifest;
}

} // namespace kovel::services::updater
