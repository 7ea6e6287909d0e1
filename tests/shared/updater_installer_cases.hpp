/*
 * Follows an update from downloaded bytes to a program that can be started: the kind is read from
 * the first bytes, the bytes are copied or unpacked into a folder, and the arguments for starting
 * the result are built. Helpers make ZIP archives in memory and put bytes into InstallerFile
 * objects below one shared download folder, from which place_installer fills a folder of the
 * test's own. The files and folders belong to scope-bound objects, so a path is good only while
 * its owner lives. Most failures are compared by message text, so a changed wording in the updater
 * shows up here.
 */
#pragma once

// The installer cases that hold on both sides (libarchive, file creation and listing on Linux and on
// Windows), included by each side's test file after it defines, in namespace
// kovel::services::updater's unnamed namespace:
//   a type `ScratchFolder`, made with an optional name prefix: a new folder, path(), removed at the end
//   Error missing_folder_error()   what making a folder in a folder that does not exist fails with

#include "common/result.hpp"
#include "services/updater/installer.hpp"
#include "services/updater/target.hpp"
#include "tests/unit/test_files.hpp"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kovel::services::updater {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Each char becomes the byte with the same bits, also where char is signed: '\x90' is stored as
// 144.
Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Puts one space between words and quotes nothing, so the argument "a b" looks the same as two
// arguments "a" and "b" in the result. Expected texts must be read with that in mind.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// A ZIP archive built in memory; a `link` entry is a symbolic link to its text.
struct ZipEntry {
    // A name ending in '/' makes a folder when extracted, as "docs/" does, although make_zip gives
    // it the header of an empty regular file.
    std::string name;
    std::string content;
    bool link = false;
};

// Writes the entries in the order given, which matters to tests where the first matching installer
// is chosen. The whole archive must fit in the 1 MiB buffer, because libarchive writes into this
// memory and cannot enlarge it.
Bytes make_zip(const std::vector<ZipEntry>& entries) {
    Bytes buffer(1 << 20);
    size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    for (const auto& entry : entries) {
        archive_entry* header = archive_entry_new();
        archive_entry_set_pathname_utf8(header, entry.name.c_str());
        // A link carries its target in the header, so it gets neither a size nor a data block; a
        // regular file needs its size set before the header is written.
        if (entry.link) {
            archive_entry_set_filetype(header, AE_IFLNK);
            archive_entry_set_symlink(header, entry.content.c_str());
            archive_entry_set_perm(header, 0777);
        } else {
            archive_entry_set_filetype(header, AE_IFREG);
            archive_entry_set_perm(header, 0755);
            archive_entry_set_size(header, static_cast<la_int64_t>(entry.content.size()));
        }
        archive_write_header(writer, header);
        if (!entry.link)
            archive_write_data(writer, entry.content.data(), entry.content.size());
        archive_entry_free(header);
    }
    // Closing writes the ZIP's central directory and brings `used` to its final value, so it has
    // to come before the buffer is cut to that length.
    archive_write_close(writer);
    archive_write_free(writer);
    buffer.resize(used);
    return buffer;
}

// An installer file holding `bytes`, as a verified download leaves it.
std::unique_ptr<InstallerFile> file_of(std::span<const std::uint8_t> bytes) {
    // Static, so that it outlives each call: the returned file has its own new folder inside this
    // one, and would lose its bytes if the parent went away when the function returned.
    static ScratchFolder downloads("kovel-downloads");
    auto file = InstallerFile::create(downloads.path(), "download-", "installer.download");
    EXPECT_TRUE(file) << file.error().message;
    EXPECT_TRUE((*file)->append(bytes));
    return std::move(*file);
}

// Why placing `archive` as a ZIP update in a fresh folder fails ("placed" when it does not).
std::string zip_placement_error(std::span<const std::uint8_t> archive) {
    ScratchFolder folder;
    // The temporary InstallerFile lives until the end of this full expression, so its bytes can be
    // read during the placement and its folder is gone afterwards. The target folder goes on
    // return, which is why only a text is handed back and not a path.
    auto placed =
        place_installer(*file_of(archive), InstallerKind::Zip, folder.path(), "Kovel Connect", "1.0.5");
    return placed ? "placed" : placed.error().message;
}

// The entries of a folder, by name.
std::vector<std::string> entries_of(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives entries in no particular order; sorting makes the result
    // comparable with a fixed list.
    std::ranges::sort(names);
    return names;
}

// Accepted beginnings stand beside near misses, so that a looser or stricter check fails here.
// "MZ" is enough but "M" is not, and a package needs all eight of its bytes. For a Debian package
// the 8 bytes "!<arch>\n" are followed by a 16-byte name field: "debian-binary" has 13 characters
// and needs three spaces, or one '/' and two spaces. With only two spaces the field is 15 bytes
// and is refused.
TEST(UpdaterInstaller, KindComesFromTheFirstBytes) {
    const std::pair<Bytes, std::string> cases[] = {
        {bytes_of("PK\x03\x04rest"), "zip"},
        {bytes_of("PK\x05\x06"), "zip"},
        {bytes_of("PK\x07\x08"), "zip"},
        {bytes_of("PK00PK\x03\x04"), "zip"},
        {bytes_of("PK00PK\x05\x06"), "invalid updater binary format"},
        {bytes_of("PK\x03\x05"), "invalid updater binary format"},
        {bytes_of("MZ"), "executable"},
        {bytes_of("M"), "invalid updater binary format"},
        {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}, "package"},
        {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}, "invalid updater binary format"},
        {bytes_of("#!/bin/sh"), "invalid updater binary format"},
        {{}, "invalid updater binary format"},
        {bytes_of("!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n"), "debian"},
        {bytes_of("!<arch>\ndebian-binary/  "), "debian"},
        {bytes_of("!<arch>\ndebian-binary  "), "invalid updater binary format"}, // name field cut short
        {bytes_of("!<arch>\ncontrol.tar.xz  "), "invalid updater binary format"},
        {bytes_of("!<arch>\ndebian-binaryX  "), "invalid updater binary format"},
        {bytes_of("!<arch>\ndebian-binary// "), "invalid updater binary format"},
        {bytes_of("!<arch>\r\ndebian-binary  "), "invalid updater binary format"},
    };
    // The pair is taken by value because the expected text may be replaced below without changing
    // the table.
    for (auto [bytes, expected] : cases) {
        if (expected == "debian" && !kDebianPackageUpdates)
            expected = "invalid updater binary format"; // not an update on this platform
        auto kind = detect_installer_kind(bytes);
        // The last branch catches every kind not named before it, so a kind added to InstallerKind
        // would be reported as "package" until it gets its own branch.
        std::string got = !kind                                ? kind.error().message
                          : *kind == InstallerKind::Zip        ? "zip"
                          : *kind == InstallerKind::Executable ? "executable"
                          : *kind == InstallerKind::Debian     ? "debian"
                                                               : "package";
        EXPECT_EQ(got, expected) << std::string(bytes.begin(), bytes.end());
    }
}

// The two kinds order their arguments differently. An executable gets the program's own arguments
// after /ARGS and the extra installer arguments last. A package gets the extra ones before
// AUTOLAUNCHAPP, and the program's own arguments inside one quoted property: "--flag" and "a b"
// become LAUNCHAPPARGS="--flag ""a b""".
TEST(UpdaterInstaller, ArgumentsDependOnKindAndMode) {
    // Only the text of this path is used and the test creates no such file. Its spaces show why
    // the path after /i has to be quoted.
    const fs::path package = "/tmp/Kovel Connect-1.0.5-updater-abc123/Kovel Connect-1.0.5-installer.msi";
    const std::vector<std::string> none;
    const std::vector<std::string> passed_on = {"--flag", "a b"};
    const std::vector<std::string> extra = {"/LOG", "x y"};
    struct Case {
        InstallerKind kind;
        InstallMode mode;
        // References to the vectors above, so those must be declared before the table and outlive
        // it.
        const std::vector<std::string>& process_arguments;
        const std::vector<std::string>& installer_args;
        std::string expected;
    };
    const Case cases[] = {
        {InstallerKind::Executable, InstallMode::Passive, none, none, "/P /R /UPDATE /ARGS"},
        {InstallerKind::Executable, InstallMode::Quiet, passed_on, extra,
         "/S /R /UPDATE /ARGS --flag a b /LOG x y"},
        {InstallerKind::Executable, InstallMode::BasicUi, passed_on, none, "/UPDATE /ARGS --flag a b"},
        {InstallerKind::Package, InstallMode::Passive, none, none,
         "/i \"" + package.string() + "\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
        {InstallerKind::Package, InstallMode::Quiet, passed_on, extra,
         "/i \"" + package.string() +
             "\" /quiet /promptrestart /LOG x y AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--flag \"\"a b\"\"\""},
        {InstallerKind::Package, InstallMode::BasicUi, none, none,
         "/i \"" + package.string() + "\" /qb+ /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(joined(installer_arguments(c.kind, c.mode, package, c.process_arguments, c.installer_args)),
                  c.expected);
}

// The result goes inside an already quoted property, so each quote that wraps an argument is
// written twice and each quote within it four times: -q="x" has 2 + 4 = 6 quotes on either side of
// the x. Only arguments that are empty or hold a space or a quote are wrapped. When the argument
// starts with a dash, just the part after the first '=' is wrapped; "key=a b" has no dash and is
// wrapped whole.
TEST(UpdaterInstaller, LaunchArgumentsAreEscapedForThePackage) {
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("""")"},
        {"--plain", "--plain"},
        {"a b", R"(""a b"")"},
        {"--key=a b", R"(--key=""a b"")"},
        {"--key=a=b c", R"(--key=""a=b c"")"},
        {"key=a b", R"(""key=a b"")"},
        {"say\"hi", R"(""say""""hi"")"},
        {"-q=\"x\"", R"(-q=""""""x"""""")"},
    };
    for (const auto& [argument, expected] : cases)
        EXPECT_EQ(escape_launch_argument(argument), expected) << argument;
}

// Asking twice with the same prefix must give two folders, so an update does not meet the
// leftovers of another one. The difference lies in six letters or digits added to the prefix.
TEST(UpdaterInstaller, UpdateFoldersAreNewAndNamedAfterTheRelease) {
    ScratchFolder parent;
    auto first = make_update_folder(parent.path(), "Kovel Connect-1.0.5-updater-");
    auto second = make_update_folder(parent.path(), "Kovel Connect-1.0.5-updater-");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    for (const auto& folder : {*first, *second}) {
        EXPECT_TRUE(fs::is_directory(folder));
        std::string name = folder.filename().string();
        // Asserted rather than expected, because the next line steps back six characters from the
        // end and needs a name at least that long. Here the prefix has 28 characters and the name
        // 34.
        ASSERT_EQ(name.size(), std::string("Kovel Connect-1.0.5-updater-").size() + 6) << name;
        EXPECT_TRUE(std::all_of(name.end() - 6, name.end(), [](char c) { return std::isalnum(c); })) << name;
    }
    // The parent must exist already: one folder is made, not the chain leading to it.
    EXPECT_EQ(make_update_folder(parent.path() / "missing", "x-").error().message,
              missing_folder_error().message);
}

// An installer that is not an archive is copied byte for byte, and the kind passed in decides the
// ending of its new name: .exe for an executable, .msi for a package.
TEST(UpdaterInstaller, PlainInstallersAreWrittenUnderTheirReleaseName) {
    ScratchFolder folder;
    const Bytes executable = bytes_of("MZ\x90\x00 installer");
    auto source = file_of(executable);
    EXPECT_EQ(detect_installer_kind(*source).value(), InstallerKind::Executable);
    auto placed =
        place_installer(*source, InstallerKind::Executable, folder.path(), "Kovel Connect", "1.0.5");
    ASSERT_TRUE(placed) << placed.error().message;
    EXPECT_EQ(placed->installer, folder.path() / "Kovel Connect-1.0.5-installer.exe");
    EXPECT_EQ(testing::read_file(placed->installer), std::string(executable.begin(), executable.end()));
    EXPECT_TRUE((fs::status(placed->installer).permissions() & fs::perms::owner_exec) != fs::perms::none);

    // Bigger than one piece of the copy.
    Bytes big(3 << 20);
    // The term i * 7 alone repeats every 256 bytes, so each block of 4096 would look like the one
    // before. Adding i / 4096 shifts every block by one: byte 0 is 0 and byte 4096 is 1, so a
    // neighbouring block copied twice or out of turn is noticed.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    // Set after the fill, which would otherwise overwrite the beginning that marks a package.
    big[0] = 0xD0, big[1] = 0xCF, big[2] = 0x11, big[3] = 0xE0, big[4] = 0xA1, big[5] = 0xB1, big[6] = 0x1A,
    big[7] = 0xE1;
    auto package_source = file_of(big);
    EXPECT_EQ(detect_installer_kind(*package_source).value(), InstallerKind::Package);
    auto package =
        place_installer(*package_source, InstallerKind::Package, folder.path(), "Kovel Connect", "1.0.5");
    ASSERT_TRUE(package);
    EXPECT_EQ(package->installer.filename(), "Kovel Connect-1.0.5-installer.msi");
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of 3 MiB.
    EXPECT_TRUE(testing::read_file(package->installer) == std::string(big.begin(), big.end()));
    // A file in the way is never overwritten.
    EXPECT_FALSE(
        place_installer(*source, InstallerKind::Executable, folder.path(), "Kovel Connect", "1.0.5"));
}

// The InstallerFile owns the folder made for it, not just the file inside. The path is copied out
// before the inner scope ends, so that the folder's removal can be checked once the owner is gone.
TEST(UpdaterInstaller, AnInstallerFileGoesWithItsFolder) {
    ScratchFolder parent;
    fs::path folder;
    {
        auto file =
            InstallerFile::create(parent.path(), "Kovel Connect-1.0.5-updater-", "installer.download");
        ASSERT_TRUE(file) << file.error().message;
        folder = (*file)->folder();
        EXPECT_EQ(folder.parent_path(), parent.path());
        ASSERT_TRUE((*file)->append(bytes_of("MZ first")));
        ASSERT_TRUE((*file)->append(bytes_of(" second")));
        EXPECT_EQ((*file)->size(), 15u);
        // Read through its path while the object is still open, so appended bytes must reach the
        // file without waiting for it to be closed.
        EXPECT_EQ(testing::read_file((*file)->path()), "MZ first second");
        std::array<std::uint8_t, 32> buffer{};
        // Reading near the end is no error: from offset 3 of 15 bytes, 12 are delivered into the
        // 32-byte buffer and the count says so.
        EXPECT_EQ((*file)->read_at(3, buffer).value(), 12u);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 12), "first second");
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(entries_of(parent.path()).empty());
}

// Everything is extracted, but the installer is picked from the top level by a case-sensitive
// ending. Going through the entries, readme.txt has the wrong ending, docs/inner.exe lies in a
// folder, other.EXE differs in case, and setup.exe is taken.
TEST(UpdaterInstaller, ArchivesAreExtractedAndTheirFirstTopLevelInstallerChosen) {
    ScratchFolder folder;
    auto zip = make_zip({{"readme.txt", "read me"},
                         {"docs/", ""},
                         {"docs/inner.exe", "nested"},
                         {"other.EXE", "wrong case"},
                         {"setup.exe", "#!/bin/sh\n"}});
    auto source = file_of(zip);
    EXPECT_EQ(detect_installer_kind(*source).value(), InstallerKind::Zip);
    auto placed = place_installer(*source, InstallerKind::Zip, folder.path(), "Kovel Connect", "1.0.5");
    ASSERT_TRUE(placed) << placed.error().message;
    // The kind changes from Zip to that of the chosen file, and comes from its name: the content
    // here is a shell script without the "MZ" beginning.
    EXPECT_EQ(placed->kind, InstallerKind::Executable);
    EXPECT_EQ(placed->installer.filename(), "setup.exe");
    EXPECT_EQ(testing::read_file(folder.path() / "docs/inner.exe"), "nested");
    EXPECT_TRUE((fs::status(placed->installer).permissions() & fs::perms::owner_exec) != fs::perms::none);

    // Neither entry qualifies: one is at the top level with the wrong ending, the other has the
    // right ending one folder down.
    EXPECT_EQ(zip_placement_error(make_zip({{"setup.txt", "x"}, {"dir/setup.msi", "x"}})),
              "binary for the current target not found in the archive");
    // The installer chosen is a regular file: a folder of that name is not run.
    EXPECT_EQ(zip_placement_error(make_zip({{"setup.exe/", ""}, {"setup.exe/inner", "x"}})),
              "the installer setup.exe in the update archive is not a regular file");

    // These bytes pass for a ZIP by their beginning and fail only when opened as one. The wording
    // of that failure is left open.
    EXPECT_NE(zip_placement_error(bytes_of("PK\x03\x04 not an archive")), "placed");
}

// Each archive must be refused as a whole, with a message that names the entry at fault as the
// archive spells it. When several entries are links, the first one is named.
TEST(UpdaterInstaller, ArchiveEntriesNeverLandOutsideTheFolder) {
    ScratchFolder outer;
    // One level below the scratch folder, so that an entry climbing out with "../" would land in
    // `outer`, where the test can see it and the cleanup reaches it.
    const fs::path folder = outer.path() / "update";
    // A program elsewhere on the system, which a link in the archive might lead to.
    const fs::path program = outer.path() / "program";
    std::ofstream(program) << "#!/bin/sh\n";
    fs::permissions(program, fs::perms::owner_all);
    // Needed for the chained links: `u` leads to `outer`, so "u/.." is the parent of `outer`, and
    // this name followed by "/program" comes back down to the program made above.
    const std::string outer_name = outer.path().filename().string();
    const std::string links_refused = "the update archive holds a link, which installers never need: ";
    const std::pair<std::vector<ZipEntry>, std::string> cases[] = {
        {{{"../evil.exe", "x"}}, "Path contains '..': ../evil.exe"},
        {{{"a/../../evil.exe", "x"}}, "Path contains '..': a/../../evil.exe"},
        {{{(outer.path() / "evil.exe").generic_string(), "x"}},
         "Path is absolute: " + (outer.path() / "evil.exe").generic_string()},
        {{{"escape", "../", true}}, links_refused + "escape"},
        {{{"deep/escape", "../../evil", true}}, links_refused + "deep/escape"},
        {{{"abs", "/etc", true}}, links_refused + "abs"},
        // A link inside is refused all the same: nothing is written through it.
        {{{"inside", ".", true}, {"inside/x.exe", "x"}}, links_refused + "inside"},
        // Each target looks inside by its text; followed one through the other they lead out of the
        // folder (`u` is the folder's parent), so that the installer would be any program on the system.
        {{{"d", ".", true}, {"u", "d/..", true}, {"setup.exe", "u/../" + outer_name + "/program", true}},
         links_refused + "d"},
        {{{"setup.exe", "x"}, {"later.exe", "../program", true}}, links_refused + "later.exe"},
    };
    for (const auto& [entries, expected] : cases) {
        SCOPED_TRACE(entries.front().name);
        // Made anew for each archive and removed at the end of the loop, so files from one case
        // cannot influence the next.
        fs::create_directory(folder);
        auto placed = place_installer(*file_of(make_zip(entries)), InstallerKind::Zip, folder,
                                      "Kovel Connect", "1.0.5");
        ASSERT_FALSE(placed) << placed->installer;
        EXPECT_EQ(placed.error().message, expected);
        EXPECT_FALSE(fs::exists(outer.path() / "evil.exe"));
        // The target of the deep/escape link: from update/deep, "../../evil" is `evil` in the
        // scratch folder.
        EXPECT_FALSE(fs::exists(outer.path() / "evil"));
        // Regular files extracted before the refusal may remain, as setup.exe might in the last
        // case; what must not exist at any depth is a link.
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            EXPECT_FALSE(entry.is_symlink()) << entry.path();
        fs::remove_all(folder);
    }
}

} // namespace
} // namespace kovel::services::updater
