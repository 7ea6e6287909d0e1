/*
 * Puts the failed step before the system's message; code and kind stay unchanged.
 */
#include "platform/error.hpp"

namespace kovel::platform {

Error last_os_error(std::string_view what) {
    Error error = last_os_error();
    error.message = std::string(what) + ": " + error.message;
    return error;
}

} // namespace kovel::platform
