#include "services/image/image_decoder.hpp"
#include "tests/shared/pictures.hpp"

#include <gtest/gtest.h>

namespace kovel::services::image {
namespace {

using namespace kovel::testing;

TEST(ImageDecoder, ReadsStraightRgbaRowsTopToBottom) {
    auto rgba = decode_image(kRgbaPng);
    ASSERT_TRUE(rgba) << rgba.error().message;
    EXPECT_EQ(rgba->width(), 2u);
    EXPECT_EQ(rgba->height(), 2u);
    EXPECT_EQ(rgba->rgba(), kRgbaPixels);

    auto rgb = decode_image(kRgbPng);
    ASSERT_TRUE(rgb) << rgb.error().message;
    EXPECT_EQ(rgb->width(), 3u);
    EXPECT_EQ(rgb->height(), 2u);
    EXPECT_EQ(rgb->rgba(), kRgbPixels);
}

TEST(ImageDecoder, RefusesWhatItCannotOrMustNotDecode) {
    const std::string too_many =
        "could not decode the image: it is 30000 x 30000 pixels, more than the 67108864 "
        "pixels an image may have";
    const std::string svg(kHugeSvg);
    const struct {
        std::vector<std::uint8_t> bytes;
        std::string message;
    } cases[] = {
        {{}, "could not decode the image: there are no bytes"},
        {{'B', 'M', 0x3a, 0, 0, 0},
         "could not decode the image: it is not a PNG, JPEG, GIF, WebP, ICO or SVG picture"},
        {{svg.begin(), svg.end()}, "could not decode the image: SVG pictures are not decoded on Windows"},
    };
    for (const auto& c : cases) {
        auto decoded = decode_image(c.bytes);
        ASSERT_FALSE(decoded) << c.message;
        EXPECT_EQ(decoded.error().message, c.message);
    }
    // What the imaging component says of a cut picture is its own; the message says which step failed.
    // A picture declaring 30000 x 30000 pixels is refused by the size check where the component reads the
    // header alone (Windows), by the component itself where it reads the whole picture at once (Wine).
    const std::span<const std::uint8_t> cut = std::span(kRgbaPng).first(40), huge = kHugePng;
    for (auto bad : {cut, huge}) {
        auto refused = decode_image(bad);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().message.starts_with("could not decode the image: "))
            << refused.error().message;
    }
}

} // namespace
} // namespace kovel::services::image
