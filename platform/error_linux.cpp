/*
 * Builds errors from errno values: strerror's text and the number, which the error also carries as
 * its code.
 */
#include "platform/error.hpp"

#include <cerrno>
#include <cstring>

namespace kovel::platform {

Error os_error(std::uint32_t code) {
    return Error{std::string(std::strerror(static_cast<int>(code))) + " (os error " + std::to_string(code) +
                     ")",
                 ErrorKind::System, code};
}

Error last_os_error() {
    return os_error(static_cast<std::uint32_t>(errno));
}

} // namespace kovel::platform
