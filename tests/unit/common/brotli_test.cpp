/*
 * Feeds brotli_decompress with streams from the Brotli encoder: a whole stream must come back
 * unchanged, while a cut, extended or invalid one must give an error.
 */
#include "common/brotli.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <string>

namespace kovel {
namespace {

std::vector<unsigned char> compress(const std::string& text) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    // Goes in as the room available and comes back as the length written, so the buffer is cut to
    // it afterwards.
    size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

TEST(Brotli, RoundTripsLargerThanOneChunk) {
    // The numbers run through all residues of 1000 twenty times, which makes 77,800 characters.
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += std::to_string(i * 7919 % 1000) + ",";
    auto decoded = brotli_decompress(compress(text));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), text);
}

TEST(Brotli, RejectsTruncatedAndDamagedStreams) {
    auto stream = compress(std::string(5000, 'x') + "tail");
    auto truncated = std::vector<unsigned char>(stream.begin(), stream.end() - 2);
    EXPECT_FALSE(brotli_decompress(truncated));
    // The stream itself is complete here; the one extra byte after its end is enough for an error.
    auto trailing = stream;
    trailing.push_back(0);
    EXPECT_FALSE(brotli_decompress(trailing));
    std::vector<unsigned char> garbage = {0xff, 0xff, 0xff, 0xff};
    EXPECT_FALSE(brotli_decompress(garbage));
}

} // namespace
} // namespace kovel
