#include "common/base64.hpp"
#include "common/text.hpp"
#include "platform/error.hpp"
#include "services/updater/download.hpp"
#include "services/updater/installer.hpp"
#include "services/updater/updater.hpp"
#include "shell/app.hpp"
#include "tests/unit/config/test_context.hpp"
#include "tests/unit/minisign_tool.hpp"
#include "tests/unit/services/updater_app_harness.hpp"
#include "tests/unit/services/updater_test_server.hpp"
#include "tests/unit/temp_folder.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sodium.h>

namespace kovel::services::updater {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// A ZIP archive built in memory; a `link` entry is a symbolic link to its text.
struct ZipEntry {
    std::string name;
    std::string content;
    bool link = false;
};

Bytes make_zip(const std::vector<ZipEntry>& entries) {
    Bytes buffer(1 << 20);
    size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    for (const auto& entry : entries) {
        archive_entry* header = archive_entry_new();
        archive_entry_set_pathname(header, entry.name.c_str());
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
    archive_write_close(writer);
    archive_write_free(writer);
    buffer.resize(used);
    return buffer;
}

using ScratchFolder = testing::TempFolder;

// An installer file holding `bytes`, as a verified download leaves it.
std::unique_ptr<InstallerFile> file_of(std::span<const std::uint8_t> bytes) {
    static ScratchFolder downloads("kovel-downloads");
    auto file = InstallerFile::create(downloads.path(), "download-", "installer.download");
    EXPECT_TRUE(file) << file.error().message;
    EXPECT_TRUE((*file)->append(bytes));
    return std::move(*file);
}

// Why placing `archive` as a ZIP update in a fresh folder fails ("placed" when it does not).
std::string zip_placement_error(std::span<const std::uint8_t> archive) {
    ScratchFolder folder;
    auto placed =
        place_installer(*file_of(archive), InstallerKind::Zip, folder.path(), "Kovel Connect", "1.0.5");
    return placed ? "placed" : placed.error().message;
}

// The entries of a folder, by name.
std::vector<std::string> entries_of(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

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
    for (const auto& [bytes, expected] : cases) {
        auto kind = detect_installer_kind(bytes);
        std::string got = !kind                                ? kind.error().message
                          : *kind == InstallerKind::Zip        ? "zip"
                          : *kind == InstallerKind::Executable ? "executable"
                          : *kind == InstallerKind::Debian     ? "debian"
                                                               : "package";
        EXPECT_EQ(got, expected) << std::string(bytes.begin(), bytes.end());
    }
}

TEST(UpdaterInstaller, ArgumentsDependOnKindAndMode) {
    const fs::path package = "/tmp/Kovel Connect-1.0.5-updater-abc123/Kovel Connect-1.0.5-installer.msi";
    const std::vector<std::string> none;
    const std::vector<std::string> passed_on = {"--flag", "a b"};
    const std::vector<std::string> extra = {"/LOG", "x y"};
    struct Case {
        InstallerKind kind;
        InstallMode mode;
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

TEST(UpdaterInstaller, UpdateFoldersAreNewAndNamedAfterTheRelease) {
    ScratchFolder parent;
    auto first = make_update_folder(parent.path(), "Kovel Connect-1.0.5-updater-");
    auto second = make_update_folder(parent.path(), "Kovel Connect-1.0.5-updater-");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    for (const auto& folder : {*first, *second}) {
        EXPECT_TRUE(fs::is_directory(folder));
        std::string name = folder.filename().string();
        ASSERT_EQ(name.size(), std::string("Kovel Connect-1.0.5-updater-").size() + 6) << name;
        EXPECT_TRUE(std::all_of(name.end() - 6, name.end(), [](char c) { return std::isalnum(c); })) << name;
    }
    EXPECT_EQ(make_update_folder(parent.path() / "missing", "x-").error().message,
              platform::os_error(ENOENT).message);
}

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
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    big[0] = 0xD0, big[1] = 0xCF, big[2] = 0x11, big[3] = 0xE0, big[4] = 0xA1, big[5] = 0xB1, big[6] = 0x1A,
    big[7] = 0xE1;
    auto package_source = file_of(big);
    EXPECT_EQ(detect_installer_kind(*package_source).value(), InstallerKind::Package);
    auto package =
        place_installer(*package_source, InstallerKind::Package, folder.path(), "Kovel Connect", "1.0.5");
    ASSERT_TRUE(package);
    EXPECT_EQ(package->installer.filename(), "Kovel Connect-1.0.5-installer.msi");
    EXPECT_TRUE(testing::read_file(package->installer) == std::string(big.begin(), big.end()));
    // A file in the way is never overwritten.
    EXPECT_FALSE(
        place_installer(*source, InstallerKind::Executable, folder.path(), "Kovel Connect", "1.0.5"));
}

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
        EXPECT_EQ(testing::read_file((*file)->path()), "MZ first second");
        std::array<std::uint8_t, 32> buffer{};
        EXPECT_EQ((*file)->read_at(3, buffer).value(), 12u);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 12), "first second");
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(entries_of(parent.path()).empty());
}

TEST(UpdaterInstaller, ArchivesAreExtractedAndTheirFirstTopLevelInstallerChosen) {
    ScratchFolder folder;
    auto zip = make_zip({{"readme.txt", "read me"},
                         {"docs/", ""},
                         {"docs/inner.exe", "nested"},
                         {"setup.EXE", "wrong case"},
                         {"setup.exe", "#!/bin/sh\n"}});
    auto source = file_of(zip);
    EXPECT_EQ(detect_installer_kind(*source).value(), InstallerKind::Zip);
    auto placed = place_installer(*source, InstallerKind::Zip, folder.path(), "Kovel Connect", "1.0.5");
    ASSERT_TRUE(placed) << placed.error().message;
    EXPECT_EQ(placed->kind, InstallerKind::Executable);
    EXPECT_EQ(placed->installer.filename(), "setup.exe");
    EXPECT_EQ(testing::read_file(folder.path() / "docs/inner.exe"), "nested");
    EXPECT_TRUE((fs::status(placed->installer).permissions() & fs::perms::owner_exec) != fs::perms::none);

    EXPECT_EQ(zip_placement_error(make_zip({{"setup.txt", "x"}, {"dir/setup.msi", "x"}})),
              "binary for the current target not found in the archive");
    // The installer chosen is a regular file: a folder of that name is not run.
    EXPECT_EQ(zip_placement_error(make_zip({{"setup.exe/", ""}, {"setup.exe/inner", "x"}})),
              "the installer setup.exe in the update archive is not a regular file");

    EXPECT_NE(zip_placement_error(bytes_of("PK\x03\x04 not an archive")), "placed");
}

TEST(UpdaterInstaller, ArchiveEntriesNeverLandOutsideTheFolder) {
    ScratchFolder outer;
    const fs::path folder = outer.path() / "update";
    // A program elsewhere on the system, which a link in the archive might lead to.
    const fs::path program = outer.path() / "program";
    std::ofstream(program) << "#!/bin/sh\n";
    fs::permissions(program, fs::perms::owner_all);
    const std::string outer_name = outer.path().filename().string();
    const std::string links_refused = "the update archive holds a link, which installers never need: ";
    const std::pair<std::vector<ZipEntry>, std::string> cases[] = {
        {{{"../evil.exe", "x"}}, "Path contains '..': ../evil.exe"},
        {{{"a/../../evil.exe", "x"}}, "Path contains '..': a/../../evil.exe"},
        {{{(outer.path() / "evil.exe").string(), "x"}},
         "Path is absolute: " + (outer.path() / "evil.exe").string()},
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
        fs::create_directory(folder);
        auto placed = place_installer(*file_of(make_zip(entries)), InstallerKind::Zip, folder,
                                      "Kovel Connect", "1.0.5");
        ASSERT_FALSE(placed) << placed->installer;
        EXPECT_EQ(placed.error().message, expected);
        EXPECT_FALSE(fs::exists(outer.path() / "evil.exe"));
        EXPECT_FALSE(fs::exists(outer.path() / "evil"));
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            EXPECT_FALSE(entry.is_symlink()) << entry.path();
        fs::remove_all(folder);
    }
}

// A minisign key pair made with libsodium, which signs in either algorithm: "ED" (the BLAKE2b-512 digest
// of the data, what minisign writes by default) or legacy "Ed" (the data itself).
class SodiumSigner {
public:
    SodiumSigner() {
        ensure_sodium_initialized();
        crypto_sign_keypair(public_key_.data(), secret_key_.data());
        Bytes blob = {'E', 'd'};
        blob.insert(blob.end(), key_id_.begin(), key_id_.end());
        blob.insert(blob.end(), public_key_.begin(), public_key_.end());
        public_key_file_ = testing::encode_text("untrusted comment: test key\n" + base64_encode(blob) + "\n");
    }
    const std::string& public_key() const { return public_key_file_; }

    std::string sign(std::span<const std::uint8_t> data, bool prehashed) const {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest;
        std::span<const std::uint8_t> message = data;
        if (prehashed) {
            crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
            message = digest;
        }
        std::array<std::uint8_t, crypto_sign_BYTES> signature;
        crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_key_.data());
        const std::string trusted = "timestamp:0\tfile:installer";
        Bytes global_message(signature.begin(), signature.end());
        global_message.insert(global_message.end(), trusted.begin(), trusted.end());
        std::array<std::uint8_t, crypto_sign_BYTES> global;
        crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(),
                             secret_key_.data());
        Bytes blob = {'E', std::uint8_t(prehashed ? 'D' : 'd')};
        blob.insert(blob.end(), key_id_.begin(), key_id_.end());
        blob.insert(blob.end(), signature.begin(), signature.end());
        return testing::encode_text("untrusted comment: test\n" + base64_encode(blob) +
                                    "\ntrusted comment: " + trusted + "\n" +
                                    base64_encode(Bytes(global.begin(), global.end())) + "\n");
    }

private:
    std::array<std::uint8_t, 8> key_id_ = {8, 7, 6, 5, 4, 3, 2, 1};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key_;
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key_;
    std::string public_key_file_;
};

// Downloads from a local server, signed with a key made for the test.
class UpdaterDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        signer_ = new testing::MinisignSigner();
        for (std::uint32_t i = 0, state = 7; i < 300'000; ++i) {
            state = state * 1103515245 + 12345;
            installer_.push_back(static_cast<std::uint8_t>(state >> 16));
        }
        json routes = {
            {"/installer", {{"body_base64", base64_encode(installer_)}}},
            {"/empty", {{"body", ""}}},
            {"/unknown-length", {{"body_base64", base64_encode(installer_)}, {"no_length", true}}},
            {"/cut-short", {{"body_base64", base64_encode(installer_)}, {"truncated", true}}},
            {"/missing", {{"status", 404}}},
        };
        server_ = new testing::UpdaterTestServer(routes);
    }
    static void TearDownTestSuite() {
        delete server_;
        delete signer_;
    }
    void SetUp() override {
        ASSERT_EQ(signer_->problem(), "");
        server_->take_requests();
    }

    struct Outcome {
        Result<std::unique_ptr<InstallerFile>> file;
        std::vector<json> events;
        // The file's contents, or the error.
        std::string contents() const {
            return file ? testing::read_file((*file)->path()) : "error: " + file.error().message;
        }
    };

    Outcome download(const std::string& url, std::string signature, HttpHeaders headers = {},
                     std::string public_key = "", bool allow_insecure_transport = true) {
        UpdateResource update;
        update.download_url = *Url::parse(url);
        update.signature = std::move(signature);
        update.product_name = "Kovel Connect";
        update.version = *SemVer::parse("1.0.5");
        DownloadOptions options;
        options.headers = std::move(headers);
        options.timeout = std::chrono::seconds(10);
        options.allow_insecure_transport = allow_insecure_transport;
        options.temporary_folder = temp_.path();
        std::vector<json> events;
        auto file =
            download_installer(update, options, public_key.empty() ? signer_->public_key() : public_key,
                               [&](const json& event) { events.push_back(event); });
        return {std::move(file), std::move(events)};
    }
    Outcome download_path(const std::string& path, std::span<const std::uint8_t> signed_data,
                          HttpHeaders headers = {}) {
        return download(server_->url(path), signer_->sign(signed_data), std::move(headers));
    }

    static std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

    static inline testing::MinisignSigner* signer_ = nullptr;
    static inline testing::UpdaterTestServer* server_ = nullptr;
    static inline Bytes installer_;
    ScratchFolder temp_{"kovel-download-temp"};
};

TEST_F(UpdaterDownload, ReportsProgressAndKeepsTheVerifiedInstallerInAFolderOfItsOwn) {
    auto outcome = download_path("/installer", installer_,
                                 {{"accept", "text/html"},
                                  {"Authorization", "Bearer t"},
                                  {"X-A", "1"},
                                  {"x-a", "2"},
                                  {"ACCEPT", "*/*"}});
    auto& [file, events] = outcome;
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_TRUE(outcome.contents() == text(installer_));
    EXPECT_EQ((*file)->size(), installer_.size());
    EXPECT_EQ((*file)->folder().parent_path(), temp_.path());
    EXPECT_TRUE((*file)->folder().filename().string().starts_with("Kovel Connect-1.0.5-updater-"))
        << (*file)->folder();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), json({{"event", "Started"}, {"data", {{"contentLength", installer_.size()}}}}));
    EXPECT_EQ(events.back(), json({{"event", "Finished"}}));
    std::uint64_t received = 0;
    for (size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i]["event"], "Progress");
        received += events[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(received, installer_.size());

    auto request = server_->take_requests().back();
    std::vector<std::pair<std::string, std::string>> sent;
    for (const auto& header : request["headers"])
        sent.emplace_back(header[0], header[1]);
    auto has = [&](std::string name, std::string value) {
        return std::ranges::find(sent, std::pair{name, value}) != sent.end();
    };
    EXPECT_EQ(std::ranges::count_if(
                  sent, [](const auto& h) { return equals_ignoring_ascii_case(h.first, "Accept"); }),
              1)
        << request["headers"]; // every Accept the page gave is replaced
    EXPECT_TRUE(has("accept", "application/octet-stream")) << request["headers"];
    EXPECT_TRUE(has("Authorization", "Bearer t"));
    EXPECT_TRUE(has("X-A", "1") && has("x-a", "2")) << request["headers"]; // repeated names stay
    EXPECT_TRUE(has("User-Agent", std::string(kUserAgent)));

    // The folder goes with the installer.
    const fs::path folder = (*file)->folder();
    file = make_error("released");
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(entries_of(temp_.path()).empty());
}

TEST_F(UpdaterDownload, EmptyBodiesAndUnknownLengths) {
    auto empty = download_path("/empty", Bytes{});
    ASSERT_TRUE(empty.file) << empty.file.error().message;
    EXPECT_EQ((*empty.file)->size(), 0u);
    EXPECT_EQ(empty.events, std::vector<json>{json({{"event", "Finished"}})});

    auto unknown = download_path("/unknown-length", installer_);
    ASSERT_TRUE(unknown.file) << unknown.file.error().message;
    EXPECT_TRUE(unknown.contents() == text(installer_));
    EXPECT_EQ(unknown.events.front()["data"]["contentLength"], nullptr);
}

TEST_F(UpdaterDownload, BothSignatureAlgorithmsAreCheckedAsThePiecesArrive) {
    const SodiumSigner sodium;
    for (bool prehashed : {true, false}) {
        SCOPED_TRACE(prehashed ? "prehashed" : "legacy");
        auto good =
            download(server_->url("/installer"), sodium.sign(installer_, prehashed), {}, sodium.public_key());
        ASSERT_TRUE(good.file) << good.file.error().message;
        EXPECT_TRUE(good.contents() == text(installer_));
        EXPECT_GT(good.events.size(), 3u); // more than one piece went by

        Bytes altered = installer_;
        altered[250'000] ^= 0x80;
        auto forged =
            download(server_->url("/installer"), sodium.sign(altered, prehashed), {}, sodium.public_key());
        EXPECT_EQ(forged.contents(), "error: InvalidSignature");
    }
    EXPECT_TRUE(entries_of(temp_.path()).empty()); // the good ones went with their files
}

TEST_F(UpdaterDownload, FailuresLeaveNoFileBehind) {
    auto missing = download_path("/missing", installer_);
    EXPECT_EQ(missing.contents(), "error: `Download request failed with status: 404 Not Found`");
    EXPECT_TRUE(missing.events.empty());

    Bytes altered = installer_;
    altered[1000] ^= 1;
    auto forged = download_path("/installer", altered);
    EXPECT_EQ(forged.contents(), "error: InvalidSignature");
    EXPECT_EQ(forged.events.back(), json({{"event", "Finished"}})); // the check comes after the download

    auto malformed = download(server_->url("/installer"), "not base64!");
    EXPECT_FALSE(malformed.file);
    EXPECT_EQ(malformed.events.back(), json({{"event", "Finished"}}));

    auto cut_short = download_path("/cut-short", installer_);
    EXPECT_EQ(cut_short.contents(), "error: transfer closed with 100 bytes remaining to read");
    EXPECT_NE(cut_short.events.back(), json({{"event", "Finished"}}));

    const std::string dead = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/installer";
    auto unreachable = download(dead, signer_->sign(installer_));
    EXPECT_FALSE(unreachable.file);
    EXPECT_TRUE(unreachable.events.empty());

    // No partial file, no folder: the update folders went with their failed downloads.
    EXPECT_TRUE(entries_of(temp_.path()).empty());
}

TEST_F(UpdaterDownload, OnlyHttpsUnlessInsecureTransportIsAllowed) {
    auto refused = download(server_->url("/installer"), signer_->sign(installer_), {}, "", false);
    EXPECT_EQ(refused.contents(), "error: " + std::string(kInsecureDownloadUrl));
    EXPECT_TRUE(refused.events.empty());
    EXPECT_TRUE(server_->take_requests().empty()); // nothing was asked of the server
    EXPECT_TRUE(entries_of(temp_.path()).empty());

    auto allowed = download(server_->url("/installer"), signer_->sign(installer_), {}, "", true);
    EXPECT_TRUE(allowed.file) << allowed.file.error().message;
}

TEST_F(UpdaterDownload, AStopEndsTheDownload) {
    testing::SilentServer silent;
    UpdateResource update;
    update.download_url = *Url::parse(silent.url("/installer"));
    update.signature = signer_->sign(installer_);
    std::stop_source stop;
    DownloadOptions options;
    options.allow_insecure_transport = true;
    options.temporary_folder = temp_.path();
    options.stop = stop.get_token();
    auto running = std::async(std::launch::async, [&] {
        return download_installer(update, options, signer_->public_key(), [](const json&) {});
    });
    ASSERT_EQ(running.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    stop.request_stop();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    auto stopped = running.get();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message, kHttpCancelled);
    EXPECT_TRUE(entries_of(temp_.path()).empty());
}

// The commands' resource handling, through the service as page script calls it.
TEST(UpdaterCommands, ResourceIdsMustNameTheRightKindOfResource) {
    testing::UpdaterApp app;
    auto resources = app.handle().resources("main");
    const auto update_rid = resources->add(std::make_shared<UpdateResource>());
    const auto bytes_rid =
        resources->add(std::make_shared<DownloadedInstaller>(file_of(bytes_of("#!/bin/sh\n"))));

    auto call = [&](const std::string& command, json args) {
        auto answer = app.call("plugin:updater|" + command, args);
        return testing::UpdaterApp::answer(answer);
    };
    const auto id = [](std::uint32_t rid) { return std::to_string(rid); };
    EXPECT_EQ(call("install", {{"updateRid", update_rid}, {"bytesRid", update_rid}}),
              "error: The resource id " + id(update_rid) + " is invalid.");
    EXPECT_EQ(call("install", {{"updateRid", bytes_rid}, {"bytesRid", bytes_rid}}),
              "error: The resource id " + id(bytes_rid) + " is invalid.");
    EXPECT_EQ(call("install", {{"updateRid", update_rid}, {"bytesRid", bytes_rid}}),
              "error: invalid updater binary format");
    EXPECT_EQ(call("download", {{"rid", bytes_rid}, {"onEvent", "__CHANNEL__:1"}}),
              "error: The resource id " + id(bytes_rid) + " is invalid.");
    EXPECT_EQ(call("download_and_install", {{"rid", bytes_rid}, {"onEvent", "__CHANNEL__:1"}}),
              "error: The resource id " + id(bytes_rid) + " is invalid.");
    EXPECT_EQ(resources->size(), 2u); // a failed install leaves both in place
}

} // namespace
} // namespace kovel::services::updater
