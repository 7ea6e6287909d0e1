/*
 * Keeps a temporary folder and the one open file in it under a single owner. An empty file_ marks
 * the installer as removed, and appending, reading and copying test it first. size_ counts the
 * bytes appended so far and serves both as the next write position and as the length to copy.
 */
#include "services/updater/installer_file.hpp"

#include "services/updater/installer.hpp"

namespace kovel::services::updater {

InstallerFile::InstallerFile(std::filesystem::path folder, std::filesystem::path path,
                             platform::OpenFile file)
    : folder_(std::move(folder)), path_(std::move(path)), file_(std::move(file)) {}

Result<std::unique_ptr<InstallerFile>> InstallerFile::create(const std::filesystem::path& parent,
                                                             std::string_view prefix, std::string_view name) {
    auto folder = TRY(make_update_folder(parent, prefix));
    // Going through u8string has the name read as UTF-8 on every platform, not in Windows' narrow
    // code page.
    auto path = folder / std::u8string(name.begin(), name.end());
    auto file = platform::OpenFile::create_new(path);
    // No InstallerFile exists yet whose destructor would remove the folder, so it is removed here.
    if (!file) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return file.error();
    }
    // The constructor is private, which std::make_unique could not call.
    return std::unique_ptr<InstallerFile>(
        new InstallerFile(std::move(folder), std::move(path), std::move(*file)));
}

InstallerFile::~InstallerFile() {
    close_and_remove();
}

Result<void> InstallerFile::append(std::span<const std::uint8_t> bytes) {
    if (!file_)
        return make_error("the installer file has been removed");
    TRY(file_->write_at(size_, bytes));
    // Advanced only after a successful write, so bytes of a failed one are not counted and not
    // copied.
    size_ += bytes.size();
    return {};
}

Result<std::size_t> InstallerFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    if (!file_)
        return make_error("the installer file has been removed");
    return file_->read_at(offset, buffer);
}

Result<void> InstallerFile::copy_to_new_file(const std::filesystem::path& path) const {
    if (!file_)
        return make_error("the installer file has been removed");
    auto copy = TRY(platform::OpenFile::create_new(path, true));
    TRY(file_->copy_to(copy, size_));
    // Closing can still report an error, which then counts as a failed copy.
    return copy.close();
}

// May run twice, by a direct call and again from the destructor: resetting an empty optional and
// removing a missing folder both do nothing.
void InstallerFile::close_and_remove() {
    file_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

} // namespace kovel::services::updater
