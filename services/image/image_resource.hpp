#pragma once

#include "bridge/resources.hpp"

#include <cstdint>
#include <vector>

namespace kovel::services::image {

// An RGBA8 image that page script holds in its web view's resource table.
class ImageResource final : public bridge::Resource {
public:
    ImageResource(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba)
        : width_(width), height_(height), rgba_(std::move(rgba)) {}

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    const std::vector<std::uint8_t>& rgba() const { return rgba_; }

private:
    std::uint32_t width_;
    std::uint32_t height_;
    std::vector<std::uint8_t> rgba_;
};

} // namespace kovel::services::image
