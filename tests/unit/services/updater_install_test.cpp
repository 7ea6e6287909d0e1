#include "common/base64.hpp"
#include "common/text.hpp"
#include "services/updater/download.hpp"
#include "services/updater/installer.hpp"
#include "services/updater/updater.hpp"
#include "shell/app.hpp"
#include "tests/unit/config/test_context.hpp"
#include "tests/unit/minisign_tool.hpp"
#include "tests/unit/services/updater_test_server.hpp"
#include "tests/unit/shell/fakes.hpp"
#include "tests/unit/temp_folder.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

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
    };
    for (const auto& [bytes, expected] : cases) {
        auto kind = detect_installer_kind(bytes);
        std::string got = !kind                                ? kind.error().message
                          : *kind == InstallerKind::Zip        ? "zip"
                          : *kind == InstallerKind::Executable ? "executable"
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
              std::system_category().message(ENOENT));
}

TEST(UpdaterInstaller, PlainInstallersAreWrittenUnderTheirReleaseName) {
    ScratchFolder folder;
    const Bytes executable = bytes_of("MZ\x90\x00 installer");
    auto placed =
        place_installer(executable, InstallerKind::Executable, folder.path(), "Kovel Connect", "1.0.5");
    ASSERT_TRUE(placed) << placed.error().message;
    EXPECT_EQ(placed->installer, folder.path() / "Kovel Connect-1.0.5-installer.exe");
    EXPECT_EQ(testing::read_file(placed->installer), std::string(executable.begin(), executable.end()));

    auto package = place_installer(bytes_of("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"), InstallerKind::Package,
                                   folder.path(), "Kovel Connect", "1.0.5");
    ASSERT_TRUE(package);
    EXPECT_EQ(package->installer.filename(), "Kovel Connect-1.0.5-installer.msi");
    // A file in the way is never overwritten.
    EXPECT_FALSE(
        place_installer(executable, InstallerKind::Executable, folder.path(), "Kovel Connect", "1.0.5"));
}

TEST(UpdaterInstaller, ArchivesAreExtractedAndTheirFirstTopLevelInstallerChosen) {
    ScratchFolder folder;
    auto zip = make_zip({{"readme.txt", "read me"},
                         {"docs/", ""},
                         {"docs/inner.exe", "nested"},
                         {"setup.EXE", "wrong case"},
                         {"setup.exe", "#!/bin/sh\n"},
                         {"links/ok", "../readme.txt", true}});
    auto placed = place_installer(zip, InstallerKind::Zip, folder.path(), "Kovel Connect", "1.0.5");
    ASSERT_TRUE(placed) << placed.error().message;
    EXPECT_EQ(placed->kind, InstallerKind::Executable);
    EXPECT_EQ(placed->installer.filename(), "setup.exe");
    EXPECT_EQ(testing::read_file(folder.path() / "docs/inner.exe"), "nested");
    EXPECT_TRUE((fs::status(placed->installer).permissions() & fs::perms::owner_exec) != fs::perms::none);

    ScratchFolder empty_folder;
    EXPECT_EQ(place_installer(make_zip({{"setup.txt", "x"}, {"dir/setup.msi", "x"}}), InstallerKind::Zip,
                              empty_folder.path(), "Kovel Connect", "1.0.5")
                  .error()
                  .message,
              "binary for the current target not found in the archive");
}

TEST(UpdaterInstaller, ArchiveEntriesNeverLandOutsideTheFolder) {
    ScratchFolder outer;
    const fs::path folder = outer.path() / "update";
    const std::pair<std::vector<ZipEntry>, std::string> cases[] = {
        {{{"../evil.exe", "x"}}, "Path contains '..': ../evil.exe"},
        {{{"a/../../evil.exe", "x"}}, "Path contains '..': a/../../evil.exe"},
        {{{(outer.path() / "evil.exe").string(), "x"}},
         "Path is absolute: " + (outer.path() / "evil.exe").string()},
        {{{"escape", "../", true}}, "Path contains '..': .."},
        {{{"deep/escape", "../../evil", true}}, "Path contains '..': ../evil"},
        {{{"abs", "/etc", true}}, "Path is absolute: /etc"},
        // A link inside is fine by itself, but nothing is written through it.
        {{{"inside", ".", true}, {"inside/x.exe", "x"}}, "*"},
    };
    for (const auto& [entries, expected] : cases) {
        fs::create_directory(folder);
        auto placed =
            place_installer(make_zip(entries), InstallerKind::Zip, folder, "Kovel Connect", "1.0.5");
        ASSERT_FALSE(placed) << entries.front().name;
        if (expected != "*") {
            EXPECT_EQ(placed.error().message, expected);
        }
        EXPECT_FALSE(fs::exists(outer.path() / "evil.exe"));
        EXPECT_FALSE(fs::exists(outer.path() / "evil"));
        fs::remove_all(folder);
    }
}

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
            {"/missing", {{"status", 404}}},
        };
        server_ = new testing::UpdaterTestServer(routes);
    }
    static void TearDownTestSuite() {
        delete server_;
        delete signer_;
    }
    void SetUp() override { ASSERT_EQ(signer_->problem(), ""); }

    struct Outcome {
        Result<Bytes> bytes;
        std::vector<json> events;
    };

    Outcome download(const std::string& path, std::span<const std::uint8_t> signed_data,
                     HttpHeaders headers = {}) {
        UpdateResource update;
        update.download_url = *Url::parse(server_->url(path));
        update.signature = signer_->sign(signed_data);
        std::vector<json> events;
        auto bytes =
            download_installer(update, {std::move(headers), std::chrono::seconds(10)}, signer_->public_key(),
                               [&](const json& event) { events.push_back(event); });
        return {std::move(bytes), std::move(events)};
    }

    static inline testing::MinisignSigner* signer_ = nullptr;
    static inline testing::UpdaterTestServer* server_ = nullptr;
    static inline Bytes installer_;
};

TEST_F(UpdaterDownload, ReportsProgressAndReturnsTheVerifiedInstaller) {
    auto [bytes, events] = download("/installer", installer_,
                                    {{"accept", "text/html"},
                                     {"Authorization", "Bearer t"},
                                     {"X-A", "1"},
                                     {"x-a", "2"},
                                     {"ACCEPT", "*/*"}});
    ASSERT_TRUE(bytes) << bytes.error().message;
    EXPECT_EQ(*bytes, installer_);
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
}

TEST_F(UpdaterDownload, EmptyBodiesAndUnknownLengths) {
    auto empty = download("/empty", Bytes{});
    ASSERT_TRUE(empty.bytes) << empty.bytes.error().message;
    EXPECT_TRUE(empty.bytes->empty());
    EXPECT_EQ(empty.events, std::vector<json>{json({{"event", "Finished"}})});

    auto unknown = download("/unknown-length", installer_);
    ASSERT_TRUE(unknown.bytes) << unknown.bytes.error().message;
    EXPECT_EQ(*unknown.bytes, installer_);
    EXPECT_EQ(unknown.events.front()["data"]["contentLength"], nullptr);
}

TEST_F(UpdaterDownload, FailuresKeepNothing) {
    auto missing = download("/missing", installer_);
    EXPECT_EQ(missing.bytes.error().message, "`Download request failed with status: 404 Not Found`");
    EXPECT_TRUE(missing.events.empty());

    Bytes altered = installer_;
    altered[1000] ^= 1;
    auto forged = download("/installer", altered);
    EXPECT_EQ(forged.bytes.error().message, "InvalidSignature");
    EXPECT_EQ(forged.events.back(), json({{"event", "Finished"}})); // the check comes after the download

    const std::string dead = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/installer";
    UpdateResource unreachable;
    unreachable.download_url = *Url::parse(dead);
    unreachable.signature = signer_->sign(installer_);
    std::vector<json> events;
    auto result = download_installer(unreachable, {}, signer_->public_key(),
                                     [&](const json& event) { events.push_back(event); });
    EXPECT_FALSE(result);
    EXPECT_TRUE(events.empty());
}

// The commands' resource handling, through the service as page script calls it.
TEST(UpdaterCommands, ResourceIdsMustNameTheRightKindOfResource) {
    auto log = std::make_shared<testing::FakeBackend::Log>();
    auto app =
        shell::AppBuilder().build(testing::make_test_context(), std::make_unique<testing::FakeBackend>(log));
    ASSERT_TRUE(app);
    auto service = make_service();
    json settings = {{"pubkey", "cHVia2V5"}};
    ASSERT_TRUE(service->init(app->handle(), &settings));
    auto resources = app->handle().resources("main");
    const auto update_rid = resources->add(std::make_shared<UpdateResource>());
    auto not_an_installer = std::make_shared<DownloadedInstaller>();
    not_an_installer->bytes = bytes_of("#!/bin/sh\n");
    const auto bytes_rid = resources->add(not_an_installer);

    auto call = [&](const std::string& command, json args) {
        shell::Invoke invoke;
        invoke.command = "plugin:updater|" + command;
        invoke.command_name = command;
        invoke.payload = std::move(args);
        invoke.window_label = invoke.webview_label = "main";
        std::string answer = "no answer";
        invoke.respond = shell::Responder([&](shell::InvokeAnswer a) { answer = testing::describe(a); });
        EXPECT_TRUE(service->handle(invoke));
        return answer;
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
    EXPECT_EQ(resources->size(), 2u); // a failed install leaves both in place
}

} // namespace
} // namespace kovel::services::updater
