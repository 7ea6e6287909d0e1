/*
 * Serves the embedded splash files over HTTP-style requests. serve_asset cuts the path out of the
 * URI, decodes it, normalises it to a table key and tries a few candidate keys; AssetTable
 * decompresses the hit, and the content type is chosen from the requested path and the body. The
 * table holds views into the embedded files, so their data must outlive it.
 */
#include "config/assets.hpp"

#include "common/brotli.hpp"
#include "common/mime_sniff.hpp"
#include "common/text.hpp"

#include <array>
#include <string>

namespace kovel::config {
namespace {

using namespace std::string_view_literals;

struct ExtensionType {
    std::string_view extension;
    std::string_view mime;
};

constexpr std::array kExtensionTypes{
    ExtensionType{"js", "text/javascript"},
    ExtensionType{"mjs", "text/javascript"},
    ExtensionType{"css", "text/css"},
    ExtensionType{"less", "text/css"},
    ExtensionType{"sass", "text/css"},
    ExtensionType{"styl", "text/css"},
    ExtensionType{"csv", "text/csv"},
    ExtensionType{"html", "text/html"},
    ExtensionType{"ico", "image/vnd.microsoft.icon"},
    ExtensionType{"json", "application/json"},
    ExtensionType{"jsonld", "application/ld+json"},
    ExtensionType{"mp4", "video/mp4"},
    ExtensionType{"rtf", "application/rtf"},
    ExtensionType{"svg", "image/svg+xml"},
    ExtensionType{"txt", "text/plain"},
    ExtensionType{"bin", "application/octet-stream"},
};

// The path part of a URI: after "scheme://authority", before "?" or "#".
std::string_view uri_path(std::string_view uri) {
    if (auto scheme_end = uri.find("://"); scheme_end != std::string_view::npos) {
        uri.remove_prefix(scheme_end + 3);
        auto path_start = uri.find_first_of("/?#");
        uri.remove_prefix(path_start == std::string_view::npos ? uri.size() : path_start);
    }
    return uri.substr(0, uri.find_first_of("?#"));
}

// "a\b/./c//../d" -> "/a/b/c/../d": components split at either separator, empty and "." dropped.
std::string asset_key(std::string_view path) {
    std::string key;
    size_t start = 0;
    // The comparison includes path.size() so that an empty path still takes one pass; the last
    // component moves start past the end and stops the loop. ".." stays an ordinary component, as
    // keys are looked up in a table and not resolved as file paths.
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        auto component = path.substr(start, end - start);
        if (!component.empty() && component != ".")
            key.append("/").append(component);
        start = end + 1;
    }
    return key.empty() ? "/" : key;
}

HttpResponse plain_response(int status, std::string_view text) {
    return {status, {{"Content-Type", "text/plain"}}, {text.begin(), text.end()}};
}

} // namespace

AssetTable::AssetTable(std::span<const EmbeddedFile> files) {
    for (const auto& file : files)
        files_.emplace(file.key, file.bytes);
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
    auto found = files_.find(key);
    if (found == files_.end())
        return std::nullopt;
    // Damaged data gives the same empty result as a missing key; contains tells the two apart.
    auto bytes = brotli_decompress(found->second);
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

std::string_view asset_content_type(std::string_view path, std::span<const std::uint8_t> body) {
    if (path.ends_with(".svg"))
        return "image/svg+xml";
    // "text/plain" says too little to settle the type, so a script sniffed as plain text still
    // gets text/javascript from its .js ending.
    if (auto sniffed = sniff_mime_type(body); sniffed && *sniffed != "text/plain")
        return *sniffed;
    auto dot = path.rfind('.');
    // Without a dot the whole path is compared, so "about" finds no entry and ends up as
    // text/html. The comparison is case-sensitive.
    auto extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
    for (const auto& entry : kExtensionTypes)
        if (entry.extension == extension)
            return entry.mime;
    return "text/html";
}

HttpResponse serve_asset(const AssetTable& assets, std::string_view uri, std::string_view allowed_origin) {
    std::string_view raw_path = uri_path(uri);
    if (raw_path.ends_with('/'))
        raw_path.remove_suffix(1);
    // Decoding comes after the query is cut off, so an encoded "%3F" stays part of the path.
    std::string path = percent_decode_utf8(raw_path);
    if (path.empty())
        path = "index.html";
    else if (path.starts_with('/'))
        path.erase(0, 1);

    std::string key = asset_key(path);
    std::optional<std::vector<std::uint8_t>> body;
    // For "/about" the keys tried are "/about", "/about.html", "/about/index.html" and finally
    // "/index.html".
    for (const std::string& candidate :
         {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
        if (assets.contains(candidate)) {
            // The search ends at the first key that exists, even if its data is damaged; that
            // request gets the 500 reply and not the splash page.
            body = assets.get(candidate);
            break;
        }
    }
    if (!body)
        return plain_response(500, "asset not found or damaged");

    std::string content_type(asset_content_type(path, *body));
    return {200,
            {{"Content-Type", std::move(content_type)},
             {"Access-Control-Allow-Origin", std::string(allowed_origin)}},
            std::move(*body)};
}

} // namespace kovel::config
