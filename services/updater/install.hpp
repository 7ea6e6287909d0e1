#pragma once

#include "common/result.hpp"
#include "services/updater/installer_file.hpp"
#include "services/updater/settings.hpp"
#include "services/updater/update.hpp"

#include <functional>
#include <stop_token>

namespace kovel::services::updater {

// What an install asks of the program around it.
struct InstallHooks {
    std::function<void()> before_exit; // the shell's clean-up, before the program ends for an installer
    std::function<void()> restart;     // ends the program and starts it again
};

// Puts the update's installer in place and starts it. An archive, executable installer or Windows
// Installer package replaces this program and starts it again itself: the program ends right away,
// after `before_exit`, so this returns only when that could not happen, with the reason. A Debian package
// must be this program's, for this architecture and at the offered version; the system's package tool
// installs it while this waits, then `restart` runs and this returns success. A stop requested before
// the start starts nothing.
Result<void> install_update(const UpdateResource& update, InstallerFile& installer, InstallMode mode,
                            const std::stop_token& stop, const InstallHooks& hooks);

} // namespace kovel::services::updater
