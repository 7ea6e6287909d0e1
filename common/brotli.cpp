/*
 * Decompresses a Brotli stream held in memory, gathering output piece by piece until the decoder
 * reports the end, and turns every other outcome into an error.
 */
#include "common/brotli.hpp"

#include <brotli/decode.h>
#include <memory>

namespace kovel {

Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const unsigned char> compressed) {
    // The smart pointer destroys the decoder on every return below, errors included.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder)
        return make_error("out of memory");

    std::vector<std::uint8_t> output;
    const std::uint8_t* next_in = compressed.data();
    size_t available_in = compressed.size();
    std::uint8_t chunk[16384];
    for (;;) {
        std::uint8_t* next_out = chunk;
        size_t available_out = sizeof chunk;
        auto status = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                                    &next_out, nullptr);
        // next_out now points past the bytes just written, so a partly filled chunk adds only
        // those. This comes before the status check because the final call can produce output too.
        output.insert(output.end(), chunk, next_out);
        switch (status) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            if (available_in != 0)
                return make_error("trailing data after brotli stream");
            return output;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            continue;
        // The decoder was offered all the input from the start, so wanting more means the stream
        // was cut short.
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            return make_error("truncated brotli stream");
        case BROTLI_DECODER_RESULT_ERROR:
            return make_error(std::string("brotli: ") +
                              BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
        }
    }
}

} // namespace kovel
