#include "services/updater/installer.hpp"

#include "common/random.hpp"
#include "services/updater/archive.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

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

// Creates `path` as a new file (never through an existing one) holding `bytes`, runnable by its owner.
Result<void> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    if (fd < 0)
        return os_error(errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int code = errno;
            ::close(fd);
            return os_error(code);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        return os_error(errno);
    return {};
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

Result<InstallerLaunch> place_installer(std::span<const std::uint8_t> bytes, InstallerKind kind,
                                        const std::filesystem::path& folder, std::string_view product_name,
                                        std::string_view version) {
    if (kind != InstallerKind::Zip) {
        auto installer = folder / (std::string(product_name) + "-" + std::string(version) + "-installer" +
                                   (kind == InstallerKind::Package ? ".msi" : ".exe"));
        if (auto written = write_new_file(installer, bytes); !written)
            return written.error();
        return InstallerLaunch{kind, installer, {}};
    }
    if (auto extracted = extract_zip(bytes, folder); !extracted)
        return extracted.error();
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error))
        if (auto found = installer_kind_of(entry->path()))
            return InstallerLaunch{*found, entry->path(), {}};
    if (error)
        return make_error(error.message());
    return make_error("binary for the current target not found in the archive");
}

} // namespace kovel::services::updater
