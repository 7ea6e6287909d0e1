// Updates end to end: update_probe.exe asks the loopback server that scripts/win32-tests starts
// (KOVEL_TEST_HTTP_PORT, routes in KOVEL_TEST_HTTP_ROUTES) for the update manifest, downloads the release it
// offers over WinHTTP, checks its minisign signature, places the installer in its temporary folder and
// starts it, all through the updater's own code. The releases are signed at build time
// (KOVEL_UPDATE_RELEASES); their installer is fake_installer.exe, which reports how it was started.
#include "common/base64.hpp"
#include "platform/win32/strings.hpp"
#include "tests/unit/test_files.hpp"
#include "tests/win32/test_support.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kovel {
namespace {

namespace fs = std::filesystem;
using win32::testing::beside_this_program;
using win32::testing::required_environment;
using win32::testing::run_to_end;
using win32::testing::ScopedEnvironment;
using win32::testing::ScratchFolder;
using win32::testing::wait_for_file;

const fs::path kReleases = KOVEL_UPDATE_RELEASES;
constexpr std::string_view kUpdateFolderPrefix = "Kovel Connect-1.0.5-updater-";
// Well past the time a started installer takes to write its report under Wine (under a second).
constexpr std::chrono::seconds kInstallerPatience{5};

std::string base64_of(const std::string& bytes) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

class UpdateEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(system_root_.path() / L"System32");
        fs::copy_file(beside_this_program(L"fake_installer.exe"),
                      system_root_.path() / L"System32" / L"msiexec.exe");
        for (const char* release : {"installer.exe", "update.zip", "package.msi", "no-installer.zip"})
            routes_[std::string("/") + release] = {
                {"body_base64", base64_of(testing::read_file(kReleases / release))}};
        std::string tampered = testing::read_file(kReleases / "installer.exe");
        tampered[tampered.size() / 2] ^= 0x01;
        routes_["/tampered.exe"] = {{"body_base64", base64_of(tampered)}};
    }

    // Serves the update manifest: `version`, for this platform at `route` with the signature file
    // `signature` of the releases.
    void offer(const std::string& version, const std::string& route, const std::string& signature) {
        const std::string url = "http://127.0.0.1:" + required_environment("KOVEL_TEST_HTTP_PORT") + route;
        const nlohmann::json manifest = {
            {"version", version},
            {"platforms",
             {{"windows-x86_64",
               {{"url", url}, {"signature", base64_of(testing::read_file(kReleases / signature))}}}}}};
        routes_["/latest.json"] = {{"body", manifest}};
        std::ofstream(required_environment("KOVEL_TEST_HTTP_ROUTES"), std::ios::binary) << routes_.dump();
    }

    struct Outcome {
        std::optional<DWORD> exit_code;
        std::string failure; // what the probe wrote when the update stopped short
    };

    // Runs the probe with the arguments `--flag "a b"` against the manifest that offer() serves. Its
    // temporary folder is temp_; a started installer reports to report_.
    Outcome update() {
        const auto failure = reports_.path() / L"failure";
        ScopedEnvironment endpoint(
            L"KOVEL_UPDATE_ENDPOINT",
            platform::win32::to_utf16("http://127.0.0.1:" + required_environment("KOVEL_TEST_HTTP_PORT") +
                                      "/latest.json"));
        ScopedEnvironment key_file(L"KOVEL_UPDATE_PUBKEY", (kReleases / "key.pub").wstring());
        ScopedEnvironment failure_file(L"KOVEL_UPDATE_FAILURE", failure.wstring());
        ScopedEnvironment report_file(L"KOVEL_FAKE_INSTALLER_REPORT", report_.wstring());
        ScopedEnvironment tmp(L"TMP", temp_.path().wstring());
        ScopedEnvironment temp(L"TEMP", temp_.path().wstring());
        ScopedEnvironment system_root(L"KOVEL_UPDATE_SYSTEMROOT", system_root_.path().wstring());
        auto code =
            run_to_end(L"\"" + beside_this_program(L"update_probe.exe").wstring() + L"\" --flag \"a b\"");
        return {code, fs::exists(failure) ? testing::read_file(failure) : ""};
    }

    // What the temporary folder holds.
    std::vector<fs::path> temporary_entries() const {
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(temp_.path()))
            entries.push_back(entry.path());
        return entries;
    }

    nlohmann::json routes_;
    ScratchFolder temp_{L"update temp"};
    ScratchFolder reports_{L"update reports"};
    const fs::path report_ = reports_.path() / L"installer";
    // A system folder of its own, whose msiexec is the test installer (see SetUp).
    ScratchFolder system_root_{L"update system root"};
};

TEST_F(UpdateEndToEnd, EachKindOfInstallerIsPlacedInAnUpdateFolderAndStartedWithItsArguments) {
    struct Case {
        std::string route;
        std::wstring installer; // in the update folder
        bool package;
    };
    const Case cases[] = {
        {"/installer.exe", L"Kovel Connect-1.0.5-installer.exe", false},
        {"/update.zip", L"setup.exe", false},
        {"/package.msi", L"Kovel Connect-1.0.5-installer.msi", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        fs::remove_all(temp_.path());
        fs::create_directory(temp_.path());
        fs::remove(report_);
        offer("1.0.5", c.route, c.route.substr(1) + ".minisig");
        const auto outcome = update();
        ASSERT_EQ(outcome.exit_code, std::optional<DWORD>(0)) << outcome.failure;

        // One update folder, named after the release; the download's own folder is gone.
        const auto entries = temporary_entries();
        ASSERT_EQ(entries.size(), 1u);
        const auto folder = entries.front();
        const std::string name = platform::win32::to_utf8(folder.filename().wstring());
        EXPECT_TRUE(name.starts_with(kUpdateFolderPrefix) && name.size() == kUpdateFolderPrefix.size() + 6)
            << name;
        const auto installer = folder / c.installer;
        EXPECT_TRUE(fs::is_regular_file(installer));

        auto report = wait_for_file(report_);
        ASSERT_TRUE(report) << "the installer did not start";
        const std::string installer_text = platform::win32::to_utf8(installer.wstring());
        const std::string expected_program =
            c.package
                ? platform::win32::to_utf8((system_root_.path() / L"System32" / L"msiexec.exe").wstring())
                : installer_text;
        const std::string expected_parameters =
            c.package
                ? "/i \"" + installer_text +
                      "\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--flag \"\"a b\"\"\""
                : "/P /R /UPDATE /ARGS --flag a b";
        EXPECT_EQ(*report, expected_program + "\n" + expected_parameters);
        if (c.route == "/update.zip") {
            EXPECT_TRUE(fs::exists(folder / L"readme.txt")); // the archive's other files stay beside it
        }
    }
}

TEST_F(UpdateEndToEnd, RefusedOrAbsentUpdatesStartNothingAndLeaveNothingBehind) {
    struct Case {
        std::string version;
        std::string route;
        std::string signed_release;
        std::string failure;
    };
    const Case cases[] = {
        {"1.0.5", "/tampered.exe", "installer.exe", "InvalidSignature"},
        {"1.0.5", "/no-installer.zip", "no-installer.zip",
         "binary for the current target not found in the archive"},
        {"1.0.4", "/installer.exe", "installer.exe", "the check offered no update"}, // the running version
    };
    for (const auto& [version, route, signed_release, failure] : cases) {
        SCOPED_TRACE(route + " " + version);
        offer(version, route, signed_release + ".minisig");
        const auto outcome = update();
        EXPECT_EQ(outcome.exit_code, std::optional<DWORD>(1));
        EXPECT_EQ(outcome.failure, failure);
        // Exit code 1: the install never reached the launch. An installer started on the way out would
        // report a moment after the probe's exit, so its report is waited for, within a bound, not looked
        // for once.
        EXPECT_EQ(wait_for_file(report_, kInstallerPatience), std::nullopt);
        EXPECT_TRUE(temporary_entries().empty()); // no update folder, no partial file
    }
}

} // namespace
} // namespace kovel
