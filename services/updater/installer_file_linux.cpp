#include "platform/error.hpp"
#include "platform/linux/descriptor.hpp"
#include "services/updater/installer.hpp"
#include "services/updater/installer_file.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kovel::services::updater {

struct InstallerFile::Native {
    platform::Descriptor fd;
};

InstallerFile::InstallerFile(std::filesystem::path folder, std::filesystem::path path,
                             std::unique_ptr<Native> native)
    : folder_(std::move(folder)), path_(std::move(path)), native_(std::move(native)) {}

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
        return platform::os_error(code);
    }
    return std::unique_ptr<InstallerFile>(new InstallerFile(
        std::move(*folder), std::move(path), std::make_unique<Native>(Native{platform::Descriptor(fd)})));
}

InstallerFile::~InstallerFile() {
    close_and_remove();
}

void InstallerFile::close_and_remove() {
    native_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

Result<void> InstallerFile::append(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::pwrite(native_->fd.get(), bytes.data(), bytes.size(), static_cast<off_t>(size_));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return platform::last_os_error();
        size_ += static_cast<std::uint64_t>(n);
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

Result<std::size_t> InstallerFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    if (!native_)
        return make_error("the installer file has been removed");
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        ssize_t n = ::pread(native_->fd.get(), buffer.data() + filled, buffer.size() - filled,
                            static_cast<off_t>(offset + filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return platform::last_os_error();
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

// Creates `path` as a new file (never through an existing one or a link), runnable by its owner, holding
// a copy of `source`. The copy goes piece by piece (in the kernel where it can), never whole in memory.
Result<void> copy_to_new_file(const InstallerFile& source, const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    if (fd < 0)
        return platform::last_os_error();
    platform::Descriptor owned(fd);
    loff_t offset = 0;
    const auto size = static_cast<loff_t>(source.size());
    bool in_kernel = true;
    std::vector<std::uint8_t> buffer;
    while (offset < size) {
        const auto wanted = static_cast<std::size_t>(std::min<loff_t>(size - offset, 1 << 20));
        if (in_kernel) {
            ssize_t n = ::copy_file_range(source.native().fd.get(), &offset, fd, nullptr, wanted, 0);
            if (n > 0)
                continue;
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                return platform::last_os_error();
            in_kernel = false; // this pair of file systems cannot: copy through a buffer
            buffer.resize(1 << 20);
        }
        auto read = source.read_at(static_cast<std::uint64_t>(offset), std::span(buffer).first(wanted));
        if (!read)
            return read.error();
        if (*read == 0)
            return make_error("the installer file ended early");
        for (std::size_t written = 0; written < *read;) {
            ssize_t n = ::write(fd, buffer.data() + written, *read - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return platform::last_os_error();
            written += static_cast<std::size_t>(n);
        }
        offset += static_cast<loff_t>(*read);
    }
    if (::close(owned.release()) != 0)
        return platform::last_os_error();
    return {};
}

// The first top-level entry of the folder, in listing order, with an installer's extension. It must be a
// regular file: it is opened without following a link, and anything else is refused.
Result<InstallerLaunch> choose_installer(const std::filesystem::path& folder) {
    int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_fd < 0)
        return platform::last_os_error();
    DIR* listing = ::fdopendir(folder_fd);
    if (!listing) {
        int code = errno;
        ::close(folder_fd);
        return platform::os_error(code);
    }
    std::unique_ptr<DIR, int (*)(DIR*)> closer(listing, &::closedir);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        auto kind = installer_kind_of(name);
        if (name == "." || name == ".." || !kind)
            continue;
        int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat status {};
        bool regular = fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
        if (fd >= 0)
            ::close(fd);
        if (!regular)
            return make_error("the installer " + name + " in the update archive is not a regular file");
        return InstallerLaunch{*kind, folder / name, {}};
    }
    if (errno != 0)
        return platform::last_os_error();
    return make_error("binary for the current target not found in the archive");
}

Result<bool> create_private_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    return platform::last_os_error();
}

} // namespace kovel::services::updater
