#include "services/updater/installer_file.hpp"

#include "services/updater/installer.hpp"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace kovel::services::updater {
namespace {

Error os_error(int code) {
    return make_error(std::system_category().message(code));
}

} // namespace

Result<std::unique_ptr<InstallerFile>> InstallerFile::create(const std::filesystem::path& parent,
                                                             std::string_view prefix, std::string_view name) {
    auto folder = make_update_folder(parent, prefix);
    if (!folder)
        return folder.error();
    auto path = *folder / std::string(name);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        int code = errno;
        std::error_code ignored;
        std::filesystem::remove_all(*folder, ignored);
        return os_error(code);
    }
    return std::unique_ptr<InstallerFile>(new InstallerFile(std::move(*folder), std::move(path), fd));
}

InstallerFile::~InstallerFile() {
    ::close(fd_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

Result<void> InstallerFile::append(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(size_));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return os_error(errno);
        size_ += static_cast<std::uint64_t>(n);
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

Result<std::size_t> InstallerFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        ssize_t n =
            ::pread(fd_, buffer.data() + filled, buffer.size() - filled, static_cast<off_t>(offset + filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return os_error(errno);
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

} // namespace kovel::services::updater
