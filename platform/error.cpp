#include "platform/error.hpp"

namespace kovel::platform {

Error last_os_error(std::string_view what) {
    return make_error(std::string(what) + ": " + last_os_error().message);
}

} // namespace kovel::platform
