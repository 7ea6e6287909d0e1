#pragma once

#include "common/result.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace kovel::shell::browsing {

// A file name from what a server suggests, safe to create in the download folder: no folders, no
// leading dots, no control characters, at most 200 bytes of valid UTF-8 (kept whole); "download" when
// nothing usable is left.
std::string safe_download_name(std::string_view suggested);

// Creates a new, empty file for a download named `name` in `folder`, never replacing one: when the
// name is taken, "report (1).pdf", "report (2).pdf" and so on. Returns the file's path.
Result<std::filesystem::path> reserve_download_file(const std::filesystem::path& folder,
                                                    std::string_view name);

} // namespace kovel::shell::browsing
