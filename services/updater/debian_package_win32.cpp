#include "services/updater/debian_package.hpp"

// Debian packages are Linux updates: on Windows no update is ever taken for one (kDebianPackageUpdates),
// so these only say why, should that change.

namespace kovel::services::updater {
namespace {

constexpr std::string_view kLinuxOnly = "Debian packages are installed only on Linux";

} // namespace

Result<DebianFields> read_debian_fields(const std::filesystem::path&) {
    return make_error(std::string(kLinuxOnly));
}

Result<void> install_debian_package(const std::filesystem::path&) {
    return make_error(std::string(kLinuxOnly));
}

} // namespace kovel::services::updater
