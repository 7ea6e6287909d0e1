/*
 * Prints a last message, flushing it because abort() need not.
 */
#include "common/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace kovel {

void fatal(std::string_view message) {
    // The precision bounds the read: `message` may lack a NUL.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

} // namespace kovel
