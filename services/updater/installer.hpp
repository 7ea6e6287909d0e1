#pragma once

#include "common/result.hpp"
#include "services/updater/installer_file.hpp"
#include "services/updater/settings.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kovel::services::updater {

enum class InstallerKind {
    Zip,        // an archive holding the installer at its top level
    Executable, // an executable installer
    Package,    // a Windows Installer package
    Debian,     // a Debian package of this program, installed by the system's package tool (Linux)
};

// Tells the kind from the first bytes; anything else is "invalid updater binary format".
Result<InstallerKind> detect_installer_kind(std::span<const std::uint8_t> bytes);
// The same from the first bytes of a file.
Result<InstallerKind> detect_installer_kind(const InstallerFile& file);

// The kind of an installer found in an extracted archive, by its extension ("exe" or "msi").
std::optional<InstallerKind> installer_kind_of(const std::filesystem::path& file);

// What starts an installer: the file to run and its arguments, in order and unquoted except where the
// installer's own syntax asks for quotes.
struct InstallerLaunch {
    InstallerKind kind = InstallerKind::Executable;
    std::filesystem::path installer;
    std::vector<std::string> arguments;
};

// The arguments for an executable installer or a Windows Installer package. `process_arguments` are
// this process's arguments after the program path, passed on so that the restarted program gets them.
std::vector<std::string> installer_arguments(InstallerKind kind, InstallMode mode,
                                             const std::filesystem::path& installer,
                                             std::span<const std::string> process_arguments,
                                             std::span<const std::string> installer_args);

// One process argument as it goes inside the double quotes of the package's LAUNCHAPPARGS property.
std::string escape_launch_argument(std::string_view argument);

// Makes a new folder `<prefix><6 random letters or digits>` under `parent`, retrying names that exist.
Result<std::filesystem::path> make_update_folder(const std::filesystem::path& parent,
                                                 std::string_view prefix);

// The file-system steps of placing an installer, on this platform:
// The first top-level entry of the folder, in listing order, with an installer's extension. It must be a
// regular file: it is opened without following a link, and anything else is refused.
Result<InstallerLaunch> choose_installer(const std::filesystem::path& folder);
// Makes the folder, readable only by its owner; false when something of that name exists.
Result<bool> create_private_folder(const std::filesystem::path& folder);

// Puts the installer on disk in `folder`: an archive is extracted there and its first top-level
// installer chosen, which must be a regular file in the folder itself (never reached through a link);
// other kinds are copied to the new file `<product>-<version>-installer.exe|.msi|.deb`.
Result<InstallerLaunch> place_installer(const InstallerFile& source, InstallerKind kind,
                                        const std::filesystem::path& folder, std::string_view product_name,
                                        std::string_view version);

} // namespace kovel::services::updater
