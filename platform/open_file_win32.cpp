/*
 * Does the file work with synchronous ReadFile and WriteFile calls that carry their offset in an
 * OVERLAPPED, so the handle's own position is not relied on. Reads and writes are cut into pieces
 * that fit a DWORD and repeated until the span is done or, for reads, the file ends. A copy goes
 * through these two with one buffer of 1 MiB, which bounds its memory use whatever the size.
 */
#include "platform/error.hpp"
#include "platform/open_file.hpp"
#include "platform/win32/windows.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace kovel::platform {
namespace {

// At most this much per call: the count is a DWORD.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;
constexpr std::size_t kCopyPiece = std::size_t{1} << 20;

HANDLE native(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// Reads or writes at `offset` on a handle opened for synchronous use.
OVERLAPPED at_offset(std::uint64_t offset) {
    OVERLAPPED position{};
    // The 64-bit offset is split in halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

} // namespace

// CREATE_NEW fails on anything already there, a link included, so nothing is ever written through one.
Result<OpenFile> OpenFile::create_new(const std::filesystem::path& path, bool) {
    // FILE_SHARE_READ alone means others cannot open the file for writing or delete it while this
    // handle is open.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return last_os_error();
    return OpenFile(reinterpret_cast<std::intptr_t>(file));
}

Result<void> OpenFile::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        OVERLAPPED position = at_offset(offset);
        DWORD written = 0;
        const auto piece = static_cast<DWORD>(std::min(bytes.size(), kMaxPiece));
        if (!::WriteFile(native(handle_), bytes.data(), piece, &written, &position))
            return last_os_error();
        offset += written;
        bytes = bytes.subspan(written);
    }
    return {};
}

Result<std::size_t> OpenFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        OVERLAPPED position = at_offset(offset + filled);
        DWORD read = 0;
        const auto piece = static_cast<DWORD>(std::min(buffer.size() - filled, kMaxPiece));
        if (!::ReadFile(native(handle_), buffer.data() + filled, piece, &read, &position)) {
            // With an explicit offset, reading at or past the end fails with this code instead of
            // succeeding with zero bytes; either way the count so far is the answer.
            if (::GetLastError() == ERROR_HANDLE_EOF)
                break;
            return last_os_error();
        }
        if (read == 0)
            break;
        filled += read;
    }
    return filled;
}

Result<void> OpenFile::copy_to(OpenFile& target, std::uint64_t size) const {
    std::vector<std::uint8_t> buffer(kCopyPiece);
    for (std::uint64_t offset = 0; offset < size;) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, buffer.size()));
        const auto read = TRY(read_at(offset, std::span(buffer).first(wanted)));
        // `wanted` is at least 1 here, so nothing read means the source is shorter than `size`.
        if (read == 0)
            return make_error("the file ended early");
        TRY(target.write_at(offset, std::span(buffer).first(read)));
        offset += read;
    }
    return {};
}

Result<void> OpenFile::close() {
    // Clearing first makes a second call, such as the destructor's, do nothing.
    const std::intptr_t handle = std::exchange(handle_, -1);
    if (handle != -1 && !::CloseHandle(native(handle)))
        return last_os_error();
    return {};
}

} // namespace kovel::platform
