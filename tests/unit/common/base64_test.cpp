/*
 * Pins base64 encoding and strict decoding: known pairs in both directions, a round trip of every
 * byte value, and the exact message for refused text. The decoder is held to canonical text, with
 * full padding, zero unused bits and no whitespace.
 */
#include "common/base64.hpp"

#include <gtest/gtest.h>
#include <numeric>

namespace kovel {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

TEST(Base64, EncodesAndDecodesTheRfc4648Vectors) {
    // Lengths 0 to 6 cover each remainder of a division by three: one byte left over gives "==",
    // two give "=", and none gives no padding.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64_encode(bytes_of(plain)), encoded);
        auto decoded = base64_decode(encoded);
        ASSERT_TRUE(decoded) << encoded << ": " << decoded.error().message;
        EXPECT_EQ(*decoded, bytes_of(plain)) << encoded;
    }
}

TEST(Base64, UsesTheStandardAlphabetAndRoundTripsEveryByte) {
    // These 24 bits split into the values 62, 63, 62, 63, the two symbols in which the standard
    // and URL-safe alphabets differ.
    EXPECT_EQ(base64_encode(Bytes{0xFB, 0xFF, 0xBF}), "+/+/");
    Bytes all(256);
    // Fills 0 to 255. As 256 is one more than a multiple of three, the round trip also ends in
    // padding.
    std::iota(all.begin(), all.end(), 0);
    auto decoded = base64_decode(base64_encode(all));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, all);
}

TEST(Base64, RefusesNonCanonicalTextWithItsReason) {
    // Offsets count from zero. A single leftover symbol carries six bits, too few for a byte, so
    // it is a length error and not a padding one. In "Zh==" the "h" is 33, binary 100001, and its
    // low four bits belong to no byte, so they must be zero; "g" is 32 and passes.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Zg", "Invalid padding"},
        {"Zg=", "Invalid padding"},
        {"Zg===", "Invalid padding"},
        {"Zm9v=", "Invalid padding"},
        {"=", "Invalid padding"},
        {"Z", "Invalid input length"},
        {"Z===", "Invalid input length"},
        {"Zm9vY", "Invalid input length"},
        {"Zh==", "Invalid last symbol 'h' at offset 1, unused bits are not zero"},
        {"Zm9=", "Invalid last symbol '9' at offset 2, unused bits are not zero"},
        {"Zm9v\n", "Invalid symbol 0x0A at offset 4"},
        {" Zm9v", "Invalid symbol 0x20 at offset 0"},
        {"Zm 9v", "Invalid symbol 0x20 at offset 2"},
        {"Zm9-", "Invalid symbol '-' at offset 3"}, // the URL-safe alphabet
        {"Zm9_", "Invalid symbol '_' at offset 3"},
        {"Zg==Zg==", "Invalid symbol 'Z' at offset 4"}, // data after padding
        {"Zm\xC3\xA9", "Invalid symbol 0xC3 at offset 2"},
        {"AAA\xFF", "Invalid symbol 0xFF at offset 3"}, // would decode as "AAA/" if let through
    };
    for (const auto& [text, message] : cases) {
        auto decoded = base64_decode(text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.error().message, message) << text;
    }
}

} // namespace
} // namespace kovel
