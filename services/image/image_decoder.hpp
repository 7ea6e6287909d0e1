#pragma once

#include "common/result.hpp"
#include "services/image/image_resource.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace kovel::services::image {

// The most pixels a decoded picture may have (8192 x 8192, 256 MiB of RGBA): far beyond any icon or
// photo a page hands over, and small enough that a picture declaring a huge size cannot exhaust memory.
inline constexpr std::uint64_t kMaxImagePixels = 64ull * 1024 * 1024;

// Reads an encoded PNG, JPEG, GIF, WebP (where the platform decodes it), ICO or SVG picture into straight
// RGBA8 rows, top to bottom. A picture with several frames gives its first. The size a picture declares
// is checked before its pixels are decoded: more than kMaxImagePixels is refused. The error says why the
// bytes are not a picture.
Result<ImageResource> decode_image(std::span<const std::uint8_t> encoded);

// The media type of a picture in a format that pages hand over as images (PNG, JPEG, GIF, WebP, ICO,
// SVG), told by its signature, or why the bytes are refused before any decoder sees them. Only these
// formats reach a decoder: others (BMP, TGA, XPM, ...) have decoders that take gigabytes on the word of a
// few header bytes.
Result<std::string_view> picture_format(std::span<const std::uint8_t> encoded);

// The refusal of a picture whose declared size is more than kMaxImagePixels.
Error too_many_pixels(std::uint64_t width, std::uint64_t height);

} // namespace kovel::services::image
