/*
 * Creates, reads, writes and copies files through calls that name their own offset, so no shared
 * file position has to be kept. Reads and writes loop until the whole span is done, since the
 * kernel may move fewer bytes than asked. Copying tries copy_file_range first and falls back to
 * those two loops when the kernel cannot do it.
 */
#include "platform/error.hpp"
#include "platform/open_file.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kovel::platform {
namespace {

constexpr std::size_t kCopyPiece = std::size_t{1} << 20;

int descriptor(std::intptr_t handle) {
    return static_cast<int>(handle);
}

} // namespace

Result<OpenFile> OpenFile::create_new(const std::filesystem::path& path, bool executable) {
    // O_EXCL together with O_CREAT refuses any existing name, and O_CLOEXEC keeps the descriptor
    // out of programs started later.
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, executable ? 0700 : 0600);
    if (fd < 0)
        return last_os_error();
    return OpenFile(fd);
}

// Not const, though only the file changes: a writer must hold the file as its own.
Result<void> OpenFile::write_at(std::uint64_t offset, // NOLINT(readability-make-member-function-const)
                                std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n =
            ::pwrite(descriptor(handle_), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return last_os_error();
        offset += static_cast<std::uint64_t>(n);
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

Result<std::size_t> OpenFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t n = ::pread(descriptor(handle_), buffer.data() + filled, buffer.size() - filled,
                                  static_cast<off_t>(offset + filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return last_os_error();
        // Zero bytes is the end of the file, which gives a short count rather than an error.
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

Result<void> OpenFile::copy_to(OpenFile& target, std::uint64_t size) const {
    loff_t offset = 0;
    const auto end = static_cast<loff_t>(size);
    bool in_kernel = true;
    std::vector<std::uint8_t> buffer;
    while (offset < end) {
        const auto wanted = static_cast<std::size_t>(std::min<loff_t>(end - offset, kCopyPiece));
        if (in_kernel) {
            // The call advances both offsets itself; `to` starts from `offset` again each turn, so
            // source and target positions stay equal.
            loff_t to = offset;
            const ssize_t n =
                ::copy_file_range(descriptor(handle_), &offset, descriptor(target.handle_), &to, wanted, 0);
            if (n > 0 || (n < 0 && errno == EINTR))
                continue;
            // These four errors lead to the buffered copy below; another one ends the whole copy.
            if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                return last_os_error();
            if (n == 0)
                return make_error("the file ended early");
            in_kernel = false; // this pair of file systems cannot: copy through a buffer
            // `offset` still counts only what was copied, so the buffered loop goes on from there.
            buffer.resize(kCopyPiece);
        }
        const auto read = TRY(read_at(static_cast<std::uint64_t>(offset), std::span(buffer).first(wanted)));
        if (read == 0)
            return make_error("the file ended early");
        TRY(target.write_at(static_cast<std::uint64_t>(offset), std::span(buffer).first(read)));
        offset += static_cast<loff_t>(read);
    }
    return {};
}

Result<void> OpenFile::close() {
    // The member is cleared before closing, so that the destructor cannot close the same number
    // again, even after a failure.
    const int fd = descriptor(std::exchange(handle_, -1));
    if (fd >= 0 && ::close(fd) != 0)
        return last_os_error();
    return {};
}

} // namespace kovel::platform
