/*
 * Recognises an installer by its leading bytes, makes a uniquely named folder and puts the
 * installer in it. The detected kind steers place_installer: an archive is extracted and a file in
 * it chosen by extension, while other kinds are copied under a name built from product and
 * version. The folder belongs to the caller, who has to remove it when placing fails, since what
 * was already written is left there.
 */
#include "services/updater/installer.hpp"

#include "platform/random.hpp"
#include "services/updater/archive.hpp"
#include "services/updater/target.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace kovel::services::updater {
namespace {

// The size is tested first because std::equal reads as many bytes as the prefix has; input shorter
// than the prefix is simply no match.
bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool is_zip(std::span<const std::uint8_t> bytes) {
    // Each pair completes "PK" to a four-byte mark, so "PK" followed by other bytes is not taken
    // for an archive.
    for (auto [third, fourth] : {std::pair{3, 4}, std::pair{5, 6}, std::pair{7, 8}})
        if (starts_with(bytes, {'P', 'K', std::uint8_t(third), std::uint8_t(fourth)}))
            return true;
    // A spanned archive's marker before an ordinary local header.
    return starts_with(bytes, {'P', 'K', '0', '0', 'P', 'K', 3, 4});
}

// An `ar` archive whose first member is "debian-binary": the member's 16-byte name field holds the
// name, perhaps ended by "/" (GNU ar), then spaces.
bool is_debian_package(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view kMagic = "!<arch>\n";
    constexpr std::string_view kFirstMember = "debian-binary";
    constexpr std::size_t kNameField = 16;
    // 8 bytes of magic and 16 of name make 24, exactly what the file overload of
    // detect_installer_kind reads. A longer signature needs a larger buffer there too.
    if (bytes.size() < kMagic.size() + kNameField)
        return false;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), kMagic.size() + kNameField);
    if (!text.starts_with(kMagic))
        return false;
    std::string_view name = text.substr(kMagic.size());
    if (!name.starts_with(kFirstMember))
        return false;
    name.remove_prefix(kFirstMember.size());
    if (name.starts_with('/'))
        name.remove_prefix(1);
    // Only padding may follow the name: "debian-binary" with three spaces passes, and so does
    // "debian-binary/" with two, but "debian-binary2" does not.
    return name.find_first_not_of(' ') == std::string_view::npos;
}

std::string_view installer_extension(InstallerKind kind) {
    switch (kind) {
    case InstallerKind::Package:
        return ".msi";
    case InstallerKind::Debian:
        return ".deb";
    case InstallerKind::Zip:
    case InstallerKind::Executable:
        break;
    }
    return ".exe";
}

} // namespace

Result<InstallerKind> detect_installer_kind(std::span<const std::uint8_t> bytes) {
    if (is_zip(bytes))
        return InstallerKind::Zip;
    if (starts_with(bytes, {'M', 'Z'}))
        return InstallerKind::Executable;
    if (starts_with(bytes, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}))
        return InstallerKind::Package;
    // Where kDebianPackageUpdates is false, a Debian package ends in the format error below like
    // any unknown file.
    if (kDebianPackageUpdates && is_debian_package(bytes))
        return InstallerKind::Debian;
    return make_error("invalid updater binary format");
}

Result<InstallerKind> detect_installer_kind(const InstallerFile& file) {
    std::array<std::uint8_t, 24> first{}; // enough for every kind's signature
    auto read = file.read_at(0, first);
    if (!read)
        return read.error();
    // Only the bytes really read are examined, so the zeros filling the buffer after a short file
    // cannot count as content.
    return detect_installer_kind(std::span(first).first(*read));
}

// The comparison is case-sensitive, so "setup.EXE" has no kind; neither has a file named just
// ".exe", whose extension is empty by std::filesystem's rules.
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
    // Repeats only for a rejected draw or a name already taken; a failure of the random source or
    // of creating the folder ends it with the error.
    for (;;) {
        std::array<std::uint8_t, 6> random;
        if (auto filled = platform::fill_random(random); !filled)
            return filled.error();
        std::string name(prefix);
        // 62 letters: rejecting bytes above 247 keeps every letter equally likely.
        bool unbiased = std::ranges::all_of(random, [](std::uint8_t b) { return b < 248; });
        if (!unbiased)
            continue;
        // The accepted bytes 0 to 247 are four full rounds of the 62 letters. Byte 65, for
        // instance, gives index 3, the letter D.
        for (std::uint8_t byte : random)
            name += kAlphabet[byte % kAlphabet.size()];
        auto folder = parent / name;
        auto created = create_private_folder(folder);
        if (!created)
            return created.error();
        if (*created)
            return folder;
    }
}

Result<InstallerLaunch> place_installer(const InstallerFile& source, InstallerKind kind,
                                        const std::filesystem::path& folder, std::string_view product_name,
                                        std::string_view version) {
    if (kind != InstallerKind::Zip) {
        auto installer = folder / (std::string(product_name) + "-" + std::string(version) + "-installer" +
                                   std::string(installer_extension(kind)));
        if (auto written = source.copy_to_new_file(installer); !written)
            return written.error();
        return InstallerLaunch{kind, installer, {}};
    }
    if (auto extracted = extract_zip(source, folder); !extracted)
        return extracted.error();
    // The launch returned here has the kind of the file chosen, Executable or Package, and no
    // longer Zip. Arguments must therefore be built from the launch's kind, not from the detected
    // one.
    return choose_installer(folder);
}

} // namespace kovel::services::updater
