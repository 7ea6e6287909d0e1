/*
 * Finds the absolute root of a Windows path by trying a drive, then a share, then a lone
 * separator. The order matters, because a share also begins with a separator and would otherwise
 * match the shorter root.
 */
#include "platform/path_syntax.hpp"

namespace kovel::platform {
namespace {

constexpr std::string_view kSeparators = "\\/";

bool separator_at(std::string_view path, std::size_t index) {
    return index < path.size() && kSeparators.find(path[index]) != std::string_view::npos;
}

bool drive_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "\\server\share" and the separator after it, or an empty view when `path` names no share.
std::string_view share_root(std::string_view path) {
    if (!separator_at(path, 0) || !separator_at(path, 1))
        return {};
    const std::size_t server_end = path.find_first_of(kSeparators, 2);
    // With no separator after the server, or an empty server name (`\\\x`), there is no share.
    if (server_end == std::string_view::npos || server_end == 2)
        return {};
    const std::size_t share_end = path.find_first_of(kSeparators, server_end + 1);
    if (share_end == server_end + 1)
        return {};
    // `\\srv\pub\a` gives `\\srv\pub\`, while `\\srv\pub` is a root as a whole.
    return share_end == std::string_view::npos ? path : path.substr(0, share_end + 1);
}

} // namespace

std::string_view path_separators() {
    return kSeparators;
}

std::string_view path_root(std::string_view path) {
    if (path.size() >= 3 && drive_letter(path[0]) && path[1] == ':' && separator_at(path, 2))
        return path.substr(0, 3);
    if (auto share = share_root(path); !share.empty())
        return share;
    return path.substr(0, separator_at(path, 0) ? 1 : 0);
}

} // namespace kovel::platform
