#pragma once

// The owner of a file descriptor (Linux only).

#include "platform/unique_handle.hpp"

#include <unistd.h>

namespace kovel::platform {

struct DescriptorTraits {
    using Native = int;
    static int invalid() { return -1; }
    static bool is_valid(int fd) { return fd >= 0; }
    static void close(int fd) { ::close(fd); }
};

using Descriptor = UniqueHandle<DescriptorTraits>;

} // namespace kovel::platform
