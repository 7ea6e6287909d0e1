/*
 * Decides from the leading bytes whether a picture may go to a decoder, and words the refusals.
 * Binary signatures are tried first, and text is then checked for the start of an SVG.
 */
#include "services/image/image_decoder.hpp"

#include "common/mime_sniff.hpp"

#include <algorithm>

namespace kovel::services::image {
namespace {

bool looks_like_svg(std::span<const std::uint8_t> encoded) {
    // Only the first 256 bytes are searched, so a longer run of leading blanks hides the tag.
    std::string_view text(reinterpret_cast<const char*>(encoded.data()),
                          std::min<std::size_t>(encoded.size(), 256));
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // Text that is all blank gives npos, which min turns into removing everything.
    text.remove_prefix(std::min(text.find_first_not_of(" \t\r\n"), text.size()));
    // An XML declaration is enough here, so other XML passes as SVG too.
    return text.starts_with("<svg") || text.starts_with("<?xml") || text.starts_with("<!DOCTYPE svg");
}

} // namespace

Result<std::string_view> picture_format(std::span<const std::uint8_t> encoded) {
    if (encoded.empty())
        return make_error("could not decode the image: there are no bytes");
    static constexpr std::string_view kRasterFormats[] = {"image/png", "image/jpeg", "image/gif",
                                                          "image/webp", "image/vnd.microsoft.icon"};
    // A recognised type outside the list is not returned; it falls through to the SVG test and
    // then the error.
    if (auto sniffed = sniff_mime_type(encoded);
        sniffed && std::ranges::find(kRasterFormats, *sniffed) != std::end(kRasterFormats))
        return std::string_view(*sniffed);
    if (looks_like_svg(encoded))
        return std::string_view("image/svg+xml");
    return make_error("could not decode the image: it is not a PNG, JPEG, GIF, WebP, ICO or SVG picture");
}

Error too_many_pixels(std::uint64_t width, std::uint64_t height) {
    return make_error("could not decode the image: it is " + std::to_string(width) + " x " +
                      std::to_string(height) + " pixels, more than the " + std::to_string(kMaxImagePixels) +
                      " pixels an image may have");
}

} // namespace kovel::services::image
