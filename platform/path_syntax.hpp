#pragma once

// How this system writes paths: which characters separate their components and what makes one absolute.

#include <string_view>

namespace kovel::platform {

// The characters that separate a path's components, the one this system writes first: "/" on Linux;
// "\" and "/" on Windows.
std::string_view path_separators();

// The root that begins `path` and makes it absolute, or an empty view when `path` is relative. On Linux a
// leading "/". On Windows a drive and a separator ("C:\"), a network share ("\\server\share" and the
// separator after it) or a leading separator alone (the current drive's root); "C:name" is relative.
std::string_view path_root(std::string_view path);

} // namespace kovel::platform
