#include "services/updater/installer_file.hpp"

#include "services/updater/installer.hpp"

namespace kovel::services::updater {

InstallerFile::InstallerFile(std::filesystem::path folder, std::filesystem::path path, NativePtr native)
    : folder_(std::move(folder)), path_(std::move(path)), native_(std::move(native)) {}

Result<std::unique_ptr<InstallerFile>> InstallerFile::create(const std::filesystem::path& parent,
                                                             std::string_view prefix, std::string_view name) {
    auto folder = TRY(make_update_folder(parent, prefix));
    auto path = folder / std::u8string(name.begin(), name.end());
    auto native = open_new(path);
    if (!native) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return native.error();
    }
    return std::unique_ptr<InstallerFile>(
        new InstallerFile(std::move(folder), std::move(path), std::move(*native)));
}

InstallerFile::~InstallerFile() {
    close_and_remove();
}

void InstallerFile::close_and_remove() {
    native_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

} // namespace kovel::services::updater
