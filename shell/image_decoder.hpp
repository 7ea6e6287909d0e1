#pragma once

#include "common/result.hpp"
#include "shell/image.hpp"

#include <cstdint>
#include <span>

namespace kovel::shell {

// Reads an encoded picture in any format the platform knows (PNG, JPEG, GIF, BMP, ICO, ...) into straight
// RGBA8 rows, top to bottom. A picture with several frames gives its first. The error says why the bytes
// are not a picture.
Result<ImageResource> decode_image(std::span<const std::uint8_t> encoded);

} // namespace kovel::shell
