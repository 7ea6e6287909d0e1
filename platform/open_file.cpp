/*
 * Moves an open file between owners and closes it with the last one; a moved-from object is left
 * with -1.
 */
#include "platform/open_file.hpp"

#include <utility>

namespace kovel::platform {

OpenFile::OpenFile(OpenFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    // Moving onto itself would otherwise close the very file being kept.
    if (this != &other) {
        (void)close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

OpenFile::~OpenFile() {
    (void)close();
}

} // namespace kovel::platform
