#include "platform/error.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/strings.hpp"
#include "platform/win32/windows.hpp"
#include "services/updater/installer.hpp"
#include "services/updater/installer_file.hpp"

#include <algorithm>
#include <memory>
#include <vector>

namespace kovel::services::updater {
namespace {

// Reads or writes at `offset` on a handle opened for synchronous use.
OVERLAPPED at_offset(std::uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

// At most this much per call: the count is a DWORD.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

// Creates `path` as a new file: CREATE_NEW fails on anything already there, a link included, so nothing
// is ever written through one. Others may read it while it is open (the installer runs from it).
platform::win32::Handle create_new_file(const std::filesystem::path& path, DWORD access) {
    return platform::win32::Handle(::CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
}

Result<void> write_at(HANDLE file, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        OVERLAPPED position = at_offset(offset);
        DWORD written = 0;
        const auto piece = static_cast<DWORD>(std::min(bytes.size(), kMaxPiece));
        if (!::WriteFile(file, bytes.data(), piece, &written, &position))
            return platform::last_os_error();
        offset += written;
        bytes = bytes.subspan(written);
    }
    return {};
}

} // namespace

struct InstallerFile::Native {
    platform::win32::Handle file;
};

InstallerFile::InstallerFile(std::filesystem::path folder, std::filesystem::path path,
                             std::unique_ptr<Native> native)
    : folder_(std::move(folder)), path_(std::move(path)), native_(std::move(native)) {}

Result<std::unique_ptr<InstallerFile>> InstallerFile::create(const std::filesystem::path& parent,
                                                             std::string_view prefix, std::string_view name) {
    auto folder = make_update_folder(parent, prefix);
    if (!folder)
        return folder.error();
    auto path = *folder / platform::win32::to_utf16(name);
    auto file = create_new_file(path, GENERIC_READ | GENERIC_WRITE);
    if (!file) {
        auto error = platform::last_os_error();
        std::error_code ignored;
        std::filesystem::remove_all(*folder, ignored);
        return error;
    }
    return std::unique_ptr<InstallerFile>(new InstallerFile(
        std::move(*folder), std::move(path), std::make_unique<Native>(Native{std::move(file)})));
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
    TRY(write_at(native_->file.get(), size_, bytes));
    size_ += bytes.size();
    return {};
}

Result<std::size_t> InstallerFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    if (!native_)
        return make_error("the installer file has been removed");
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        OVERLAPPED position = at_offset(offset + filled);
        DWORD read = 0;
        const auto piece = static_cast<DWORD>(std::min(buffer.size() - filled, kMaxPiece));
        if (!::ReadFile(native_->file.get(), buffer.data() + filled, piece, &read, &position)) {
            if (::GetLastError() == ERROR_HANDLE_EOF)
                break;
            return platform::last_os_error();
        }
        if (read == 0)
            break;
        filled += read;
    }
    return filled;
}

Result<void> copy_to_new_file(const InstallerFile& source, const std::filesystem::path& path) {
    auto file = create_new_file(path, GENERIC_WRITE);
    if (!file)
        return platform::last_os_error();
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    for (std::uint64_t offset = 0; offset < source.size();) {
        const auto read = TRY(source.read_at(offset, buffer));
        if (read == 0)
            return make_error("the installer file ended early");
        TRY(write_at(file.get(), offset, std::span(buffer).first(read)));
        offset += read;
    }
    if (!::CloseHandle(file.release()))
        return platform::last_os_error();
    return {};
}

// The first top-level entry in listing order with an installer's extension. A folder, or a link of any
// kind (symbolic link, junction: reparse points), is refused rather than run.
Result<InstallerLaunch> choose_installer(const std::filesystem::path& folder) {
    WIN32_FIND_DATAW entry{};
    HANDLE search = ::FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return platform::last_os_error();
    std::unique_ptr<void, decltype(&::FindClose)> closer(search, &::FindClose);
    do {
        const std::wstring name = entry.cFileName;
        auto kind = installer_kind_of(name);
        if (name == L"." || name == L".." || !kind)
            continue;
        if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            return make_error("the installer " + platform::win32::to_utf8(name) +
                              " in the update archive is not a regular file");
        return InstallerLaunch{*kind, folder / name, {}};
    } while (::FindNextFileW(search, &entry));
    if (::GetLastError() != ERROR_NO_MORE_FILES)
        return platform::last_os_error();
    return make_error("binary for the current target not found in the archive");
}

// The folder inherits the access rules of the user's temporary folder, which only the user (and the
// system's administrators) may enter.
Result<bool> create_private_folder(const std::filesystem::path& folder) {
    if (::CreateDirectoryW(folder.c_str(), nullptr))
        return true;
    if (::GetLastError() == ERROR_ALREADY_EXISTS)
        return false;
    return platform::last_os_error();
}

} // namespace kovel::services::updater
