// libFuzzer target for picture decoding as page script reaches it (image from_bytes), with its limits on.
//
// Besides not crashing, decoding must stay within the pixel limit: libFuzzer's malloc limit (by default
// its 2 GB memory limit) reports any allocation that a picture declaring a huge size could cause, and a
// decoded image must be as large as its pixels say.

#include "services/image/image_decoder.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto image = kovel::services::image::decode_image({data, size});
    if (image) {
        const std::uint64_t pixels = std::uint64_t{image->width()} * image->height();
        if (pixels == 0 || pixels > kovel::services::image::kMaxImagePixels ||
            image->rgba().size() != pixels * 4)
            std::abort();
    }
    return 0;
}
