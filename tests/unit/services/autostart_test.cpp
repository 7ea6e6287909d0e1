/*
 * Checks Linux autostart by letting AutostartManager write real desktop entries into scratch
 * folders and reading the files back. The environment decides where an entry goes, so a test sets
 * XDG_CONFIG_HOME or HOME before it builds a manager and its store. The fixture covers the life of
 * one entry: enable, switched off by hand, disable. The later tests cover the quoting of the
 * command, the choice of folder and the failure when there is none; helper classes there restore
 * the variables and the working directory.
 */
#include "services/autostart/autostart.hpp"
#include "tests/unit/temp_folder.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace kovel::services::autostart {
namespace {

// Gives a test its own empty configuration folder and a manager whose program path contains a
// space, so that the Exec line has to be quoted.
class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        home_ = std::filesystem::temp_directory_path() / ("kovel-autostart-" + std::to_string(::getpid()));
        // A run that was killed may have left an entry under the same process id, and the first
        // test expects to start with none.
        std::filesystem::remove_all(home_);
        ::setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
        manager_ = std::make_unique<AutostartManager>("Kovel Connect", "/opt/Kovel Connect/kovel-connect",
                                                      std::vector<std::string>{}, platform_store("test.app"));
    }
    void TearDown() override { std::filesystem::remove_all(home_); }

    // The id given to platform_store becomes the file name, with ".desktop" added.
    std::filesystem::path entry() const { return home_ / "autostart" / "test.app.desktop"; }
    std::string read_entry() const {
        std::ifstream file(entry());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // The temporary stream closes at the end of the statement, so the line is on disk before the
    // next is_enabled reads the file.
    void append(const std::string& line) const { std::ofstream(entry(), std::ios::app) << line << "\n"; }

    std::filesystem::path home_;
    std::unique_ptr<AutostartManager> manager_;
};

TEST_F(AutostartTest, EnableWritesAnEntryThatStartsTheProgram) {
    // A missing entry is a plain "no" and not an error, so the result can be dereferenced.
    EXPECT_FALSE(*manager_->is_enabled());
    ASSERT_TRUE(manager_->enable());
    std::string text = read_entry();
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("\nName=Kovel Connect\n"), std::string::npos);
    // The space after the closing quote separates program and arguments; it stays when there are
    // no arguments.
    EXPECT_NE(text.find("\nExec=\"/opt/Kovel Connect/kovel-connect\" \n"), std::string::npos) << text;
    EXPECT_TRUE(*manager_->is_enabled());
}

TEST_F(AutostartTest, SwitchedOffEntryCountsAsOffUntilTheNextEnable) {
    ASSERT_TRUE(manager_->enable());
    // Either key alone switches the entry off although the file and its Exec line are still there.
    // The enable that follows must clear the added line, or is_enabled would go on answering
    // false.
    for (const char* off : {"X-GNOME-Autostart-enabled=false", "Hidden=true"}) {
        ASSERT_TRUE(manager_->enable());
        append(off);
        EXPECT_FALSE(*manager_->is_enabled()) << off;
        ASSERT_TRUE(manager_->enable());
        EXPECT_TRUE(*manager_->is_enabled()) << off;
    }
}

TEST_F(AutostartTest, DisableRemovesTheEntryAndASecondDisableFails) {
    ASSERT_TRUE(manager_->enable());
    ASSERT_TRUE(manager_->disable());
    EXPECT_FALSE(std::filesystem::exists(entry()));
    EXPECT_FALSE(*manager_->is_enabled());
    // Disabling is not idempotent: with the file already gone, the caller gets the system's error
    // for a missing file.
    auto again = manager_->disable();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "No such file or directory (os error 2)");
}

// The file exists and has the right header, but without an Exec line there is nothing to start, so
// existence alone does not count as enabled.
TEST_F(AutostartTest, EntryWithoutCommandIsNotAnEntry) {
    std::filesystem::create_directories(entry().parent_path());
    std::ofstream(entry()) << "[Desktop Entry]\nType=Application\nName=x\n";
    EXPECT_FALSE(*manager_->is_enabled());
}

TEST(AutostartCommand, ExecQuotesWhatTheDesktopEntryRulesReserve) {
    auto home = std::filesystem::temp_directory_path() / ("kovel-exec-" + std::to_string(::getpid()));
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    struct Case {
        std::string executable;
        std::vector<std::string> arguments;
        std::string exec;
    };
    // Two layers of escaping apply. Inside quotes `$` becomes `\$`, and the desktop file's own
    // string escaping then doubles the backslash, giving `\\$` in the file. A backslash in the
    // path goes from one to two to four. A percent sign is doubled because `%` starts a field
    // code, but it needs no quotes.
    for (const auto& c : std::vector<Case>{
             {"/usr/bin/kovel-connect", {}, "/usr/bin/kovel-connect "},
             {"/usr/bin/kovel-connect", {"--minimized", "a b"}, "/usr/bin/kovel-connect --minimized \"a b\""},
             {"/opt/a$b/run", {}, "\"/opt/a\\\\$b/run\" "},
             {"/opt/100%/run", {}, "/opt/100%%/run "},
             {"/opt/back\\slash", {}, "\"/opt/back\\\\\\\\slash\" "},
         }) {
        AutostartManager manager("App", c.executable, c.arguments, platform_store("exec.test"));
        ASSERT_TRUE(manager.enable());
        std::ifstream file(home / "autostart" / "exec.test.desktop");
        std::string line, exec;
        // getline drops the newline and substr(5) drops "Exec=", so the trailing space of a
        // command without arguments stays in the comparison.
        while (std::getline(file, line))
            if (line.starts_with("Exec="))
                exec = line.substr(5);
        EXPECT_EQ(exec, c.exec) << c.executable;
    }
    std::filesystem::remove_all(home);
}

// Sets environment variables for the life of a test and puts them back afterwards.
class ScopedEnvironment {
public:
    void set(const char* name, const std::optional<std::string>& value) {
        // Only the first set of a name records its value; a later one would otherwise save the
        // test's own value as the original.
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        // set finds each of these names already recorded, so it does not change the map while the
        // loop walks over it.
        for (const auto& [name, value] : saved_)
            set(name.c_str(), value);
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Makes a folder the working directory for the life of a test.
class WorkingDirectory {
public:
    // before_ is initialised ahead of the constructor body, so it holds the folder from before the
    // change.
    explicit WorkingDirectory(const std::filesystem::path& folder)
        : before_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingDirectory() { std::filesystem::current_path(before_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path before_;
};

// The entry goes to $XDG_CONFIG_HOME/autostart, else ~/.config/autostart; relative paths in either variable
// do not count. (Without either, the folder is the account's home folder: see the platform folder tests.)
TEST(AutostartFolder, FollowsTheEnvironment) {
    testing::TempFolder folder("kovel-autostart-env");
    const auto& scratch = folder.path();
    std::filesystem::create_directories(scratch / "cwd");
    // Declared after `folder`, so it is destroyed first and the process has left the scratch
    // folder when TempFolder's destructor runs.
    WorkingDirectory in_scratch(scratch / "cwd"); // where a relative folder would land
    const std::string config = (scratch / "xdg").string(), home = (scratch / "home").string();
    struct Case {
        std::optional<std::string> xdg_config_home;
        std::optional<std::string> home;
        std::filesystem::path folder; // where the entry goes
    };
    // An empty or relative XDG_CONFIG_HOME is passed over in favour of HOME, while a usable one
    // wins whether HOME is set, unset or relative.
    for (const auto& c : std::vector<Case>{
             {config, home, scratch / "xdg" / "autostart"},
             {config, std::nullopt, scratch / "xdg" / "autostart"},
             {config, "relative/home", scratch / "xdg" / "autostart"},
             {std::nullopt, home, scratch / "home" / ".config" / "autostart"},
             {"relative/xdg", home, scratch / "home" / ".config" / "autostart"},
             {"", home, scratch / "home" / ".config" / "autostart"},
         }) {
        std::string description = "XDG_CONFIG_HOME=" + c.xdg_config_home.value_or("(unset)") +
                                  " HOME=" + c.home.value_or("(unset)");
        // Lives for one pass of the loop, so each case starts from the original variables.
        ScopedEnvironment environment;
        environment.set("XDG_CONFIG_HOME", c.xdg_config_home);
        environment.set("HOME", c.home);
        AutostartManager manager("App", "/usr/bin/app", {}, platform_store("env.test"));
        auto enabled = manager.enable();
        auto state = manager.is_enabled();
        EXPECT_TRUE(enabled) << description;
        EXPECT_TRUE(std::filesystem::exists(c.folder / "env.test.desktop")) << description;
        EXPECT_TRUE(state && *state) << description;
        // Cases share folders: the first three use `xdg`, the last three `home`. An entry left
        // behind would let the next case's existence check pass without a write.
        EXPECT_TRUE(manager.disable()) << description;
        // Had "relative/xdg" or "relative/home" been used as a path, a folder would have appeared
        // here.
        EXPECT_TRUE(std::filesystem::is_empty(scratch / "cwd")) << description;
    }
}

// Where no configuration folder can be found, every operation fails with that error and nothing is written.
TEST(AutostartFolder, WithoutAFolderEveryOperationFailsWithItsError) {
    testing::TempFolder folder("kovel-autostart-none");
    WorkingDirectory in_scratch(folder.path()); // where a relative folder would land
    const Error no_folder = make_error("could not find the user's configuration folder: neither "
                                       "XDG_CONFIG_HOME nor HOME is set to an absolute path");
    // The error takes the place of a folder, and the three operations must hand it back with its
    // message unchanged.
    AutostartManager manager("App", "/usr/bin/app", {}, platform_store("env.test", no_folder));
    auto enabled = manager.enable();
    ASSERT_FALSE(enabled);
    EXPECT_EQ(enabled.error().message, no_folder.message);
    auto state = manager.is_enabled();
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().message, no_folder.message);
    auto disabled = manager.disable();
    ASSERT_FALSE(disabled);
    EXPECT_EQ(disabled.error().message, no_folder.message);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(AutostartCommand, CommandLineIsPathSpaceAndArguments) {
    EXPECT_EQ(command_line("C:\\Program Files\\K\\k.exe", {}), "C:\\Program Files\\K\\k.exe ");
    EXPECT_EQ(command_line("/k", {"a", "b"}), "/k a b");
}

} // namespace
} // namespace kovel::services::autostart
