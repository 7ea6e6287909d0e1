#include "common/z85.hpp"

#include <gtest/gtest.h>
#include <numeric>

namespace kovel {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Z85, EncodesAndDecodesKnownGroups) {
    struct Case {
        Bytes bytes;
        std::string_view text;
    };
    const Case cases[] = {
        {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"}, // the ZeroMQ Z85 test vector
        {{}, ""},
        {{0x00, 0x00, 0x00, 0x00}, "00000"},
        {{0x00, 0x00, 0x00, 0x54}, "0000#"}, // 84, the last digit
        {{0x00, 0x00, 0x00, 0x55}, "00010"}, // 85 carries into the next digit
        {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"}, // the largest group value
    };
    for (const auto& [bytes, text] : cases) {
        auto encoded = z85_encode(bytes);
        ASSERT_TRUE(encoded) << text << ": " << encoded.error().message;
        EXPECT_EQ(*encoded, text);
        auto decoded = z85_decode(text);
        ASSERT_TRUE(decoded) << text << ": " << decoded.error().message;
        EXPECT_EQ(*decoded, bytes) << text;
    }
}

TEST(Z85, RoundTripsEveryByteValue) {
    Bytes all(256);
    std::iota(all.begin(), all.end(), 0);
    auto encoded = z85_encode(all);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->size(), 320u);
    auto decoded = z85_decode(*encoded);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, all);
}

TEST(Z85, RefusesLengthsThatAreNotWholeGroups) {
    for (size_t size : {1u, 3u, 5u, 17u}) {
        auto encoded = z85_encode(Bytes(size));
        ASSERT_FALSE(encoded) << size;
        EXPECT_EQ(encoded.error().message,
                  "Z85 input length " + std::to_string(size) + " is not a multiple of 4");
    }
}

TEST(Z85, RefusesMalformedText) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    const Case cases[] = {
        {"0000", "Z85 text length 4 is not a multiple of 5"},
        {"HelloWorld0", "Z85 text length 11 is not a multiple of 5"},
        {"Hello Worl", "invalid Z85 character at offset 5"},
        {"Hello\"orld", "invalid Z85 character at offset 5"},
        {"0000~", "invalid Z85 character at offset 4"},
        {"Hello\xC3\xA9orl", "invalid Z85 character at offset 5"},
        {"00000%nSc1", "Z85 group at offset 5 exceeds 32 bits"}, // 2^32
        {"#####", "Z85 group at offset 0 exceeds 32 bits"},      // 85^5 - 1
    };
    for (const auto& [text, message] : cases) {
        auto decoded = z85_decode(text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.error().message, message) << text;
    }
}

} // namespace
} // namespace kovel
