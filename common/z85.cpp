/*
 * Converts between bytes and Z85 text, one group of 4 bytes or 5 characters at a time, with a
 * 32-bit number in between. Both directions draw on the same alphabet, and both reject a wrong
 * length before they allocate the result. Empty input gives an empty result.
 */
#include "common/z85.hpp"

#include <array>

namespace kovel {
namespace {

constexpr std::string_view alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(alphabet.size() == 85);

constexpr int no_digit = -1;

// The alphabet inverted at compile time. With 256 entries, an unsigned char cannot index outside
// it.
constexpr std::array<int, 256> digit_values = [] {
    std::array<int, 256> values{};
    values.fill(no_digit);
    for (size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    return values;
}();

} // namespace

Result<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 4 != 0)
        return make_error("Z85 input length " + std::to_string(bytes.size()) + " is not a multiple of 4");
    std::string text(bytes.size() / 4 * 5, '\0');
    for (size_t group = 0; group < bytes.size() / 4; ++group) {
        std::uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i)
            value = value << 8 | bytes[group * 4 + i];
        // Digits come out least significant first, so the group is filled from the right: bytes 00
        // 00 00 56 make 86, which is 1 * 85 + 1, giving "00011".
        for (size_t i = 5; i-- > 0; value /= 85)
            text[group * 5 + i] = alphabet[value % 85];
    }
    return text;
}

Result<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
    if (text.size() % 5 != 0)
        return make_error("Z85 text length " + std::to_string(text.size()) + " is not a multiple of 5");
    std::vector<std::uint8_t> bytes(text.size() / 5 * 4);
    for (size_t group = 0; group < text.size() / 5; ++group) {
        // Five base-85 digits reach 85^5 - 1, above 2^32 - 1, so accumulate in 64 bits and check.
        std::uint64_t value = 0;
        for (size_t i = 0; i < 5; ++i) {
            size_t offset = group * 5 + i;
            // Without the cast, a char above 0x7F could be negative and index before the table.
            int digit = digit_values[static_cast<unsigned char>(text[offset])];
            if (digit == no_digit)
                return make_error("invalid Z85 character at offset " + std::to_string(offset));
            value = value * 85 + static_cast<std::uint64_t>(digit);
        }
        // "#####" is 84 in each place, or 4437053124, and is refused here.
        if (value > UINT32_MAX)
            return make_error("Z85 group at offset " + std::to_string(group * 5) + " exceeds 32 bits");
        for (size_t i = 4; i-- > 0; value >>= 8)
            bytes[group * 4 + i] = static_cast<std::uint8_t>(value & 0xFF);
    }
    return bytes;
}

} // namespace kovel
