#include "services/updater/installer.hpp"

#include "common/random.hpp"
#include "services/updater/archive.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kovel::services::updater {
namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool is_zip(std::span<const std::uint8_t> bytes) {
    for (auto [third, fourth] : {std::pair{3, 4}, std::pair{5, 6}, std::pair{7, 8}})
        if (starts_with(bytes, {'P', 'K', std::uint8_t(third), std::uint8_t(fourth)}))
            return true;
    // A spanned archive's marker before an ordinary local header.
    return starts_with(bytes, {'P', 'K', '0', '0', 'P', 'K', 3, 4});
}

Error os_error(int code) {
    return make_error(std::system_category().message(code));
}

// Closes a descriptor on every early return; take() hands it over for a close whose error counts.
class OwnedDescriptor {
public:
    explicit OwnedDescriptor(int fd) : fd_(fd) {}
    ~OwnedDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    int get() const { return fd_; }
    int take() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Creates `path` as a new file (never through an existing one or a link), runnable by its owner, holding
// a copy of `source`. The copy goes piece by piece (in the kernel where it can), never whole in memory.
Result<void> copy_to_new_file(const InstallerFile& source, const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    if (fd < 0)
        return os_error(errno);
    OwnedDescriptor owned(fd);
    loff_t offset = 0;
    const auto size = static_cast<loff_t>(source.size());
    bool in_kernel = true;
    std::vector<std::uint8_t> buffer;
    while (offset < size) {
        const auto wanted = static_cast<std::size_t>(std::min<loff_t>(size - offset, 1 << 20));
        if (in_kernel) {
            ssize_t n = ::copy_file_range(source.descriptor(), &offset, fd, nullptr, wanted, 0);
            if (n > 0)
                continue;
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                return os_error(errno);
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
                return os_error(errno);
            written += static_cast<std::size_t>(n);
        }
        offset += static_cast<loff_t>(*read);
    }
    if (::close(owned.take()) != 0)
        return os_error(errno);
    return {};
}

// The first top-level entry of the folder, in listing order, with an installer's extension. It must be a
// regular file: it is opened without following a link, and anything else is refused.
Result<InstallerLaunch> choose_installer(const std::filesystem::path& folder) {
    int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_fd < 0)
        return os_error(errno);
    DIR* listing = ::fdopendir(folder_fd);
    if (!listing) {
        int code = errno;
        ::close(folder_fd);
        return os_error(code);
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
        return os_error(errno);
    return make_error("binary for the current target not found in the archive");
}

} // namespace

Result<InstallerKind> detect_installer_kind(std::span<const std::uint8_t> bytes) {
    if (is_zip(bytes))
        return InstallerKind::Zip;
    if (starts_with(bytes, {'M', 'Z'}))
        return InstallerKind::Executable;
    if (starts_with(bytes, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}))
        return InstallerKind::Package;
    return make_error("invalid updater binary format");
}

Result<InstallerKind> detect_installer_kind(const InstallerFile& file) {
    std::array<std::uint8_t, 8> first{};
    auto read = file.read_at(0, first);
    if (!read)
        return read.error();
    return detect_installer_kind(std::span(first).first(*read));
}

std::optional<InstallerKind> installer_kind_of(const std::filesystem::path& file) {
    const auto extension = file.extension();
    if (extension == ".exe")
        return InstallerKind::Executable;
    if (extension == ".msi")
        return InstallerKind::Package;
    return std::nullopt;
}

Result<std::filesystem::path> make_update_folder(const std::filesystem::path& parent,
                                                 std::string_view prefix) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (;;) {
        std::array<std::uint8_t, 6> random;
        if (auto filled = fill_random(random); !filled)
            return filled.error();
        std::string name(prefix);
        // 62 letters: rejecting bytes above 247 keeps every letter equally likely.
        bool unbiased = std::ranges::all_of(random, [](std::uint8_t b) { return b < 248; });
        if (!unbiased)
            continue;
        for (std::uint8_t byte : random)
            name += kAlphabet[byte % kAlphabet.size()];
        auto folder = parent / name;
        if (::mkdir(folder.c_str(), 0700) == 0)
            return folder;
        if (errno != EEXIST)
            return os_error(errno);
    }
}

Result<InstallerLaunch> place_installer(const InstallerFile& source, InstallerKind kind,
                                        const std::filesystem::path& folder, std::string_view product_name,
                                        std::string_view version) {
    if (kind != InstallerKind::Zip) {
        auto installer = folder / (std::string(product_name) + "-" + std::string(version) + "-installer" +
                                   (kind == InstallerKind::Package ? ".msi" : ".exe"));
        if (auto written = copy_to_new_file(source, installer); !written)
            return written.error();
        return InstallerLaunch{kind, installer, {}};
    }
    if (auto extracted = extract_zip(source, folder); !extracted)
        return extracted.error();
    return choose_installer(folder);
}

} // namespace kovel::services::updater
