#pragma once

#include "common/embedded_file.hpp"
#include "common/http_message.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kovel::config {

// The splash page and its files, Brotli-compressed in the executable and decompressed per request.
class AssetTable {
public:
    // `remote_origin` is where the splash page sends the window on to ("https://host[:port]"), or empty.
    explicit AssetTable(std::span<const EmbeddedFile> files, std::string remote_origin = {});

    // The decompressed bytes of the asset with exactly this key, or nothing.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
    bool contains(std::string_view key) const { return files_.contains(key); }
    size_t size() const { return files_.size(); }
    const std::string& remote_origin() const { return remote_origin_; }

private:
    std::map<std::string_view, std::span<const unsigned char>> files_;
    std::string remote_origin_;
};

// Answers a web-view request to the local asset origin: every path yields an asset, falling back to
// the splash page. `allowed_origin` is sent as Access-Control-Allow-Origin. The splash page comes with
// a preconnect hint for the table's remote origin, so that the web view's network side opens the
// connection to the remote application while the splash page is still loading.
HttpResponse serve_asset(const AssetTable& assets, std::string_view uri, std::string_view allowed_origin);

// The media type served for a body requested under `path`.
std::string_view asset_content_type(std::string_view path, std::span<const std::uint8_t> body);

} // namespace kovel::config
