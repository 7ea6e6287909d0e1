#pragma once

#include "common/result.hpp"
#include "services/updater/installer_file.hpp"

#include <filesystem>

namespace kovel::services::updater {

// Extracts a ZIP archive, read piece by piece from `archive`, into `folder`, keeping file modes. Only
// files and folders are extracted: an archive that holds a link (symbolic or hard; installers carry
// none) or any other kind of entry is refused, and so are entries with absolute paths or ".." steps.
// The error is ours for those, else the archive reader's message.
Result<void> extract_zip(const InstallerFile& file, const std::filesystem::path& folder);

} // namespace kovel::services::updater
