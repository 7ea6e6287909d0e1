#pragma once

#include "common/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace kovel::services::updater {

// The one package an update may install, and the Debian architecture of this build (the platform key's
// x86_64).
inline constexpr std::string_view kDebianPackageName = "kovel-connect";
inline constexpr std::string_view kDebianArchitecture = "amd64";

// What a Debian package's control file says of it.
struct DebianFields {
    std::string package;
    std::string version;
    std::string architecture;
};

// Reads the fields from the output of `dpkg-deb --field <file> Package Version Architecture`; a field
// that is missing stays empty.
DebianFields parse_debian_fields(std::string_view output);

// Refuses a package that is not this program's, for this architecture, at exactly the offered version.
Result<void> check_debian_fields(const DebianFields& fields, std::string_view offered_version);

// Asks dpkg-deb for the package's fields; waits for it.
Result<DebianFields> read_debian_fields(const std::filesystem::path& package);

// Hands the package to the system's package tool through polkit, `pkexec apt-get install -y <file>`,
// and waits until it has ended, however long the user takes to authenticate. An error names the exit
// status; a missing pkexec is said so.
Result<void> install_debian_package(const std::filesystem::path& package);

} // namespace kovel::services::updater
