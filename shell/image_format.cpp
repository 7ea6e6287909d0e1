/*
 * Tells a picture's format from its bytes alone. The general sniffer goes first and counts only
 * for the listed raster types; anything else gets a text check for SVG.
 */
#include "common/mime_sniff.hpp"
#include "shell/image_decoder.hpp"

#include <algorithm>

namespace kovel::shell {
namespace {

bool looks_like_svg(std::span<const std::uint8_t> encoded) {
    std::string_view text(reinterpret_cast<const char*>(encoded.data()),
                          std::min<std::size_t>(encoded.size(), 256));
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // Blank text gives npos, which min turns into the text's length, because removing more than
    // the view holds is undefined.
    text.remove_prefix(std::min(text.find_first_not_of(" \t\r\n"), text.size()));
    return text.starts_with("<svg") || text.starts_with("<?xml") || text.starts_with("<!DOCTYPE svg");
}

} // namespace

std::optional<std::string_view> picture_format(std::span<const std::uint8_t> encoded) {
    static constexpr std::string_view kRasterFormats[] = {"image/png", "image/jpeg", "image/gif",
                                                          "image/webp", "image/vnd.microsoft.icon"};
    if (auto sniffed = sniff_mime_type(encoded);
        sniffed && std::ranges::find(kRasterFormats, *sniffed) != std::end(kRasterFormats))
        return *sniffed;
    if (looks_like_svg(encoded))
        return "image/svg+xml";
    return std::nullopt;
}

} // namespace kovel::shell
