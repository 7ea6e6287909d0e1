#include "platform/error.hpp"
#include "platform/random.hpp"

#include <cerrno>
#include <sys/random.h>

namespace kovel::platform {

Result<void> fill_random(std::span<std::uint8_t> bytes) {
    // getrandom may return fewer bytes than asked (large requests, or a signal after the first 256
    // bytes), so keep asking until the buffer is full.
    size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return last_os_error();
        }
        filled += static_cast<size_t>(got);
    }
    return {};
}

} // namespace kovel::platform
