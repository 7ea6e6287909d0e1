/*
 * Builds the key, or returns the random source's error so that a zero-filled buffer is never
 * encoded.
 */
#include "bridge/invoke_key.hpp"

#include "common/z85.hpp"
#include "platform/random.hpp"

#include <array>

namespace kovel::bridge {

Result<std::string> make_invoke_key() {
    std::array<std::uint8_t, 16> bytes{};
    if (auto filled = platform::fill_random(bytes); !filled)
        return filled.error();
    return z85_encode(bytes);
}

} // namespace kovel::bridge
