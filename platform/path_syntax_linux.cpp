/*
 * Treats a single slash as both separator and root; an empty path has no root.
 */
#include "platform/path_syntax.hpp"

namespace kovel::platform {

std::string_view path_separators() {
    return "/";
}

std::string_view path_root(std::string_view path) {
    return path.substr(0, path.starts_with('/') ? 1 : 0);
}

} // namespace kovel::platform
