/*
 * Fills a span from the system-preferred generator in pieces of at most 1 GiB, stopping at the
 * first failure.
 */
#include "platform/random.hpp"
#include "platform/win32/windows.hpp"

#include <algorithm>
#include <bcrypt.h>

namespace kovel::platform {

Result<void> fill_random(std::span<std::uint8_t> bytes) {
    // One call takes at most a ULONG of bytes.
    constexpr std::size_t kMostAtOnce = 1u << 30;
    for (std::size_t filled = 0; filled < bytes.size();) {
        const auto count = static_cast<ULONG>(std::min(bytes.size() - filled, kMostAtOnce));
        NTSTATUS status =
            ::BCryptGenRandom(nullptr, bytes.data() + filled, count, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status != 0)
            return make_error("the system's random source failed (status " + std::to_string(status) + ")");
        // A successful call fills its whole piece, so the full count is added; an empty span makes
        // no call.
        filled += count;
    }
    return {};
}

} // namespace kovel::platform
