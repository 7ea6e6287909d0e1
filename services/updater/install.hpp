#pragma once

#include "common/result.hpp"
#include "services/updater/installer_file.hpp"
#include "services/updater/settings.hpp"
#include "services/updater/updater.hpp"

#include <functional>
#include <stop_token>

namespace kovel::services::updater {

// Puts the update's installer in place and starts it, then ends the program right away, after
// `before_exit`: the installer replaces this program and starts it again. Returns only when that could
// not happen, with the reason; a stop requested before the start starts nothing.
Error install_update(const UpdateResource& update, const InstallerFile& installer, InstallMode mode,
                     const std::stop_token& stop, const std::function<void()>& before_exit);

} // namespace kovel::services::updater
