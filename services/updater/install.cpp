#include "services/updater/install.hpp"

#include "http/http_client.hpp"
#include "platform/folders.hpp"
#include "services/updater/debian_package.hpp"
#include "services/updater/installer.hpp"
#include "services/updater/target.hpp"

#include <cstdlib>
#include <filesystem>
#include <span>

namespace kovel::services::updater {
namespace {

// The package tool installs the package over the running program, which goes on until it restarts.
// The package's copy is of no use once the tool is done, whatever the outcome.
Result<void> install_debian_update(const std::filesystem::path& folder, const std::filesystem::path& package,
                                   const std::string& version, const std::stop_token& stop) {
    auto installed = [&]() -> Result<void> {
        TRY(check_debian_fields(TRY(read_debian_fields(package)), version));
        if (stop.stop_requested())
            return cancelled_error();
        return install_debian_package(package);
    }();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return installed;
}

} // namespace

Result<void> install_update(const UpdateResource& update, InstallerFile& installer, InstallMode mode,
                            const std::stop_token& stop, const InstallHooks& hooks) {
    auto kind = TRY(detect_installer_kind(installer));
    const std::string version = update.version.to_string();
    auto folder = TRY(
        make_update_folder(platform::temporary_folder(), update.product_name + "-" + version + "-updater-"));
    auto placed = place_installer(installer, kind, folder, update.product_name, version);
    if (!placed) {
        // Nothing half-extracted or half-copied stays behind.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return placed.error();
    }
    auto& launch = *placed;
    if (kind == InstallerKind::Debian) {
        TRY(install_debian_update(folder, launch.installer, version, stop));
        hooks.restart();
        return {};
    }
    std::span<const std::string> passed_on(update.arguments);
    if (!passed_on.empty())
        passed_on = passed_on.subspan(1); // without the program path
    launch.arguments =
        installer_arguments(launch.kind, mode, launch.installer, passed_on, update.installer_args);
    // A call whose page went, or a program on its way out, starts nothing.
    if (stop.stop_requested())
        return cancelled_error();
    // The download's own copy is of no use once the installer is in place.
    installer.close_and_remove();
    hooks.before_exit();
    start_installer(launch);
    // The installer replaces this program and starts it again; nothing else may run meanwhile.
    std::_Exit(0);
}

} // namespace kovel::services::updater
