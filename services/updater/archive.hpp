#pragma once

#include "common/result.hpp"

#include <cstdint>
#include <filesystem>
#include <span>

namespace kovel::services::updater {

// Extracts a ZIP archive held in memory into `folder`, keeping file modes. Entries with absolute
// paths, ".." steps or links that lead outside the folder are refused; the error is the archive
// reader's message.
Result<void> extract_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& folder);

} // namespace kovel::services::updater
