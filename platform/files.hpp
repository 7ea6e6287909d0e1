#pragma once

// Files replaced whole, so that a reader never sees half of them.

#include "common/result.hpp"

#include <filesystem>
#include <string_view>

namespace kovel::platform {

// Replaces (or creates) `target` with `content`: the content goes to a new file in the same folder first,
// is flushed to the disk and then takes the target's name in one step, so that the target holds either
// its old or its new content whatever happens, and no new file is left behind on failure. On Linux the
// file gets `permissions`; on Windows it inherits the folder's access rules. The folder must exist.
Result<void> replace_file(const std::filesystem::path& target, std::string_view content,
                          std::filesystem::perms permissions = std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write);

// Creates `file` empty, only if no file of that name exists: true when it was made here, false when the
// name was taken already (so two writers never share a file), or the system's error.
Result<bool> create_new_file(const std::filesystem::path& file);

} // namespace kovel::platform
