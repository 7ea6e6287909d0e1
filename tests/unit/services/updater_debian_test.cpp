/*
 * Tests how a Debian package is checked and then handed over to apt. The first two tests call the
 * field parser and the field check directly with plain values; the fixture's tests go through
 * install_update with packages that dpkg-deb builds on the spot. There a shell script, first in
 * PATH, takes pkexec's place, so no package is really installed. The script leaves its arguments
 * and a copy of the package in the scratch folder, and the tests read these back beside the result
 * text, the restart count and what remains in the temporary folder. A test has to write the script
 * before it calls install, except where pkexec is meant to be absent.
 */
#include "http/http_client.hpp"
#include "services/updater/debian_package.hpp"
#include "services/updater/install.hpp"
#include "tests/unit/minisign_tool.hpp"
#include "tests/unit/scoped_environment.hpp"
#include "tests/unit/temp_folder.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace kovel::services::updater {
namespace {

namespace fs = std::filesystem;

TEST(UpdaterDebianPackage, FieldsComeFromTheToolsOutput) {
    // The expected text joins package, version and architecture with '|', so a field that was not
    // found leaves a gap: the second row has no Architecture line and ends in a bar. The rows show
    // that order does not matter, that an indented line sets nothing, that the last line needs no
    // newline, and that "Package:" without a space or "Version" without a colon is not taken as a
    // field.
    const std::pair<std::string, std::string> cases[] = {
        {"Package: kovel-connect\nVersion: 1.0.5\nArchitecture: amd64\n", "kovel-connect|1.0.5|amd64"},
        {"Version: 2:1.0.5-1\nPackage: kovel-connect\n", "kovel-connect|2:1.0.5-1|"},
        {"Package: kovel-connect\n continued: line\nArchitecture: all", "kovel-connect||all"},
        {"Package:kovel-connect\nVersion 1.0.5\n\n", "||"},
        {"", "||"},
    };
    for (const auto& [output, expected] : cases) {
        auto fields = parse_debian_fields(output);
        EXPECT_EQ(fields.package + "|" + fields.version + "|" + fields.architecture, expected) << output;
    }
}

TEST(UpdaterDebianPackage, OnlyThisProgramAtTheOfferedVersionForThisArchitecturePasses) {
    const std::string refused = "the update is not this program's package: ";
    // Apart from the accepted first row, a row differs from the right package in a single field,
    // so the message must name that field. A Debian revision counts as a difference (1.0.5-1 is
    // not 1.0.5), and so does the architecture "all".
    const std::pair<DebianFields, std::string> cases[] = {
        {{"kovel-connect", "1.0.5", "amd64"}, "passed"},
        {{"kovel-other", "1.0.5", "amd64"}, refused + "it is the package \"kovel-other\", not kovel-connect"},
        {{"", "1.0.5", "amd64"}, refused + "it is the package \"\", not kovel-connect"},
        {{"kovel-connect", "1.0.5", "i386"},
         refused + "it is built for the architecture \"i386\", not amd64"},
        {{"kovel-connect", "1.0.5", "all"}, refused + "it is built for the architecture \"all\", not amd64"},
        {{"kovel-connect", "1.0.6", "amd64"}, refused + "it holds version \"1.0.6\", not the offered 1.0.5"},
        {{"kovel-connect", "1.0.5-1", "amd64"},
         refused + "it holds version \"1.0.5-1\", not the offered 1.0.5"},
    };
    for (const auto& [fields, expected] : cases) {
        auto checked = check_debian_fields(fields, "1.0.5");
        // A success has no text of its own, so "passed" stands for it and one comparison covers
        // both outcomes.
        EXPECT_EQ(checked ? "passed" : checked.error().message, expected) << fields.package;
    }
}

// Installs through install_update with real Debian packages (dpkg-deb builds and reads them) and a
// stand-in pkexec, first in PATH, that records its arguments and the file it was given.
class UpdaterDebianInstall : public ::testing::Test {
protected:
    // Writing a file does not make its parent folders, so bin_ must exist before a test writes the
    // script, and temporary_ before install points TMPDIR at it.
    void SetUp() override {
        fs::create_directories(bin_);
        fs::create_directories(temporary_);
    }

    // A package built by dpkg-deb with these control fields.
    std::string package(const std::string& name, const std::string& version,
                        const std::string& architecture) {
        // The name holds all three fields, so packages built within one test get separate trees
        // and output files, such as tree-kovel-connect-1.0.6-amd64.
        const fs::path tree = scratch_.path() / ("tree-" + name + "-" + version + "-" + architecture);
        fs::create_directories(tree / "DEBIAN");
        // The stream is a temporary that closes at the end of the statement, so the control file
        // is complete before dpkg-deb reads it.
        std::ofstream(tree / "DEBIAN/control")
            << "Package: " << name << "\nVersion: " << version << "\nArchitecture: " << architecture
            << "\nMaintainer: Test <test@kovel.test>\nDescription: test\n";
        const fs::path built = tree.string() + ".deb";
        // The quotes keep the paths whole in the shell. --root-owner-group records root as the
        // owner without the test running as root, and errors still reach the test's output.
        const std::string command =
            "dpkg-deb --root-owner-group --build '" + tree.string() + "' '" + built.string() + "' >/dev/null";
        // EXPECT_EQ, because ASSERT_EQ returns without a value and cannot be used in a function
        // that returns a string.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return testing::read_file(built);
    }

    // The stand-in ends with `status`.
    void stand_in_pkexec(int status) {
        const fs::path script = bin_ / "pkexec";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record_.string()
                              << "'\ncp \"$4\" '" << record_.string() << ".deb'\nexit " << status << "\n";
        // Without execute permission the script could not be run as a command.
        fs::permissions(script, fs::perms::owner_all);
    }

    struct Outcome {
        std::string result; // "installed" or the error
        // A count, not a flag, so that a second restart would show.
        int restarts = 0;
    };

    // Puts the bytes into a download file outside the TMPDIR folder, so that the checks on
    // temporary_ see just what install_update left there. The offered version is fixed at 1.0.5,
    // and the tests vary the package against it.
    Outcome install(const std::string& bytes, std::stop_token stop = {}) {
        UpdateResource update;
        update.version = *SemVer::parse("1.0.5");
        update.product_name = "Kovel Connect";
        update.arguments = {"/usr/bin/kovel-connect", "--flag"};
        auto file = InstallerFile::create(scratch_.path(), "download-", "installer.download");
        EXPECT_TRUE(file && (*file)->append(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                      bytes.size())));
        Outcome outcome;
        // Both variables hold while this object lives. path_ is read here, so a test can change it
        // at any time before it calls install.
        const testing::ScopedEnvironment environment(
            {{"TMPDIR", temporary_.c_str()}, {"PATH", path_.c_str()}});
        auto installed = install_update(
            update, **file, InstallMode::Passive, stop,
            {.before_exit = [] { ADD_FAILURE() << "a package install never ends the program"; },
             .restart = [&] { ++outcome.restarts; }});
        outcome.result = installed ? "installed" : installed.error().message;
        return outcome;
    }

    // The script creates the record file when it runs, so a missing file gives an empty list,
    // which the tests read as "pkexec was not started".
    std::vector<std::string> recorded_arguments() const {
        if (!fs::exists(record_))
            return {};
        std::vector<std::string> lines;
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Members are initialised in the order they are declared: the paths below are built from
    // scratch_, and path_ from bin_, so this order must stay.
    testing::TempFolder scratch_{"kovel-debian"};
    const fs::path bin_ = scratch_.path() / "bin";
    const fs::path temporary_ = scratch_.path() / "tmp";
    const fs::path record_ = scratch_.path() / "pkexec-arguments";
    std::string path_ = bin_.string() + ":" + std::getenv("PATH");
};

TEST_F(UpdaterDebianInstall, TheOfferedPackageGoesToAptThroughPkexecThenTheProgramRestarts) {
    stand_in_pkexec(0);
    const std::string deb = package("kovel-connect", "1.0.5", "amd64");
    auto outcome = install(deb);
    EXPECT_EQ(outcome.result, "installed");
    EXPECT_EQ(outcome.restarts, 1);
    auto arguments = recorded_arguments();
    // Fatal, because the lines below index up to arguments[3].
    ASSERT_EQ(arguments.size(), 4u);
    EXPECT_EQ(std::vector(arguments.begin(), arguments.begin() + 3),
              (std::vector<std::string>{"apt-get", "install", "-y"}));
    const fs::path handed = arguments[3];
    EXPECT_EQ(handed.filename(), "Kovel Connect-1.0.5-installer.deb");
    // Two levels up, because the package lies in a folder of its own inside TMPDIR.
    EXPECT_EQ(handed.parent_path().parent_path(), temporary_);
    EXPECT_TRUE(handed.parent_path().filename().string().starts_with("Kovel Connect-1.0.5-updater-"));
    EXPECT_TRUE(testing::read_file(record_.string() + ".deb") == deb); // the verified file itself
    EXPECT_TRUE(fs::is_empty(temporary_));                             // its copy went once apt was done
}

TEST_F(UpdaterDebianInstall, AFailedOrRefusedAuthenticationKeepsTheProgramRunning) {
    const std::string deb = package("kovel-connect", "1.0.5", "amd64");
    // 126 and 127 are statuses pkexec itself gives, so the message explains them. Another status,
    // such as 100, comes from the command it ran and is reported as the bare number.
    const std::pair<int, std::string> cases[] = {
        {126, "exit status 126 (the authentication was dismissed)"},
        {127, "exit status 127 (not authorised, or the authentication failed)"},
        {100, "exit status 100"},
    };
    for (const auto& [status, ended] : cases) {
        stand_in_pkexec(status);
        auto outcome = install(deb);
        EXPECT_EQ(outcome.result, "the update was not installed: pkexec apt-get install ended with " + ended);
        EXPECT_EQ(outcome.restarts, 0);
        // Four arguments show that the hand-over took place, so the error comes from the exit
        // status and not from an earlier check.
        EXPECT_EQ(recorded_arguments().size(), 4u);
        EXPECT_TRUE(fs::is_empty(temporary_));
    }
}

TEST_F(UpdaterDebianInstall, AnyOtherPackageIsRefusedBeforeAnythingStarts) {
    stand_in_pkexec(0);
    const std::string refused = "the update is not this program's package: ";
    const std::pair<std::string, std::string> cases[] = {
        {package("kovel-other", "1.0.5", "amd64"),
         refused + "it is the package \"kovel-other\", not kovel-connect"},
        {package("kovel-connect", "1.0.5", "i386"),
         refused + "it is built for the architecture \"i386\", not amd64"},
        {package("kovel-connect", "1.0.6", "amd64"),
         refused + "it holds version \"1.0.6\", not the offered 1.0.5"},
        // The right first member, then nothing dpkg-deb can read.
        {"!<arch>\ndebian-binary   0           0     0     100644  4         `\n2.0\nbroken",
         "the update is not a readable Debian package: dpkg-deb ended with exit status 2"},
    };
    for (const auto& [deb, expected] : cases) {
        auto outcome = install(deb);
        EXPECT_EQ(outcome.result, expected);
        EXPECT_EQ(outcome.restarts, 0);
        EXPECT_TRUE(recorded_arguments().empty());
        EXPECT_TRUE(fs::is_empty(temporary_));
    }
}

TEST_F(UpdaterDebianInstall, WithoutPkexecTheInstallSaysSo) {
    // Only what reading the package needs is in PATH.
    for (const char* tool : {"dpkg-deb", "tar", "xz", "gzip", "zstd"})
        for (const char* folder : {"/usr/bin/", "/bin/"})
            if (fs::exists(std::string(folder) + tool) && !fs::exists(bin_ / tool))
                fs::create_symlink(std::string(folder) + tool, bin_ / tool);
    // Dropping the system folders keeps a pkexec installed on the machine from being found.
    path_ = bin_.string();
    // package still finds dpkg-deb through the process's own PATH, because install replaces PATH
    // just for its own duration.
    auto outcome = install(package("kovel-connect", "1.0.5", "amd64"));
    EXPECT_EQ(
        outcome.result,
        "pkexec was not found: installing the update needs polkit's pkexec (the Debian package pkexec)");
    EXPECT_EQ(outcome.restarts, 0);
}

TEST_F(UpdaterDebianInstall, AStopBeforeTheHandOverStartsNothing) {
    stand_in_pkexec(0);
    std::stop_source stop;
    stop.request_stop();
    auto outcome = install(package("kovel-connect", "1.0.5", "amd64"), stop.get_token());
    EXPECT_EQ(outcome.result, kHttpCancelled);
    EXPECT_TRUE(recorded_arguments().empty());
}

} // namespace
} // namespace kovel::services::updater
