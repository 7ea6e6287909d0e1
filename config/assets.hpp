#pragma once

#include "common/embedded_file.hpp"
#include "common/http_message.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kovel::config {

// The splash page and its files, Brotli-compressed in the executable and decompressed per request.
class AssetTable {
public:
    explicit AssetTable(std::span<const EmbeddedFile> files);

    // The decompressed bytes of the asset with exactly this key, or nothing.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
    bool contains(std::string_view key) const { return files_.contains(key); }
    size_t size() const { return files_.size(); }

private:
    std::map<std::string_view, std::span<const unsigned char>> files_;
};

// Answers a web-view request to the local asset origin: every path yields an asset, falling back to
// the splash page. `allowed_origin` is sent as Access-Control-Allow-Origin.
HttpResponse serve_asset(const AssetTable& assets, std::string_view uri, std::string_view allowed_origin);

// The media type served for a body requested under `path`.
std::string_view asset_content_type(std::string_view path, std::span<const std::uint8_t> body);

} // namespace kovel::config
