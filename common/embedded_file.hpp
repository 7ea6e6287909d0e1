#pragma once

#include <span>
#include <string_view>

namespace kovel {

// A file compiled into the executable by the build (see cmake/Embed.cmake).
struct EmbeddedFile {
    std::string_view key;
    std::span<const unsigned char> bytes;

    std::string_view text() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
};

} // namespace kovel
