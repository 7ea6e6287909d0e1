/*
 * Runs the platform's AutostartStore against the real registry and checks what it leaves there. An
 * entry is made of two values with the same name: a command line under the Run key, and a binary
 * approval that can switch it off. The tests either call the store and read the raw values back,
 * or write raw values and ask the store what it makes of them. The fixture must create the
 * approval key first, because enable does not.
 */
#include "platform/error.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "platform/win32/strings.hpp"
#include "registry_helpers.hpp"
#include "services/autostart/autostart.hpp"

#include <gtest/gtest.h>

namespace kovel::services::autostart {
namespace {

using win32::testing::create_key;
using win32::testing::delete_value;
using win32::testing::key_exists;
using win32::testing::read_value;
using win32::testing::string_data;
using win32::testing::write_value;

constexpr const wchar_t* kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApprovalKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// What enable writes and disable leaves behind: twelve bytes whose last eight, the time stamp, are
// zero, which is_enabled reads as switched on.
const std::vector<std::uint8_t> kApprovedBytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Each test works on values named after itself, in the current user's real keys, and removes them.
class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One test deletes this key and the store does not create it again, so a later test would
        // otherwise find no approval value after enable.
        create_key(kApprovalKey);
        // The running test's name keeps the values of different tests apart in keys they share.
        name_ = std::string("Kovel Connect test ") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override { remove(name_); }

    static void remove(const std::string& name) {
        delete_value(kRunKey, platform::win32::to_utf16(name));
        delete_value(kApprovalKey, platform::win32::to_utf16(name));
    }

    // The registry values are named after the text given to each call, not after this identifier.
    std::shared_ptr<AutostartStore> store_ = platform_store("com.kovelconnect.desktop-app");
    std::string name_;
};

// The executable and the arguments are joined with single spaces and no quoting, so the argument
// "a b" can no longer be told from two arguments. The last case shows that UTF-8 names and paths
// reach the registry as UTF-16.
TEST_F(RegistryStoreTest, EnableWritesTheCommandLineAndTheApprovalByteForByte) {
    struct Case {
        std::string name_suffix;
        std::string executable;
        std::vector<std::string> arguments;
        std::wstring command_line;
    };
    for (const auto& c : std::vector<Case>{
             // Not quoted although the path has spaces; one space after it with no arguments.
             {"",
              "C:\\Program Files\\Kovel Connect\\kovel-connect.exe",
              {},
              L"C:\\Program Files\\Kovel Connect\\kovel-connect.exe "},
             {" args", "C:\\k.exe", {"--hidden", "a b"}, L"C:\\k.exe --hidden a b"},
             {" J\xC3\xBCrg", "C:\\Users\\J\xC3\xBCrg\\k.exe", {}, L"C:\\Users\\J\u00FCrg\\k.exe "},
         }) {
        const std::string name = name_ + c.name_suffix;
        ASSERT_TRUE(store_->enable(name, c.executable, c.arguments)) << name;

        auto run = read_value(kRunKey, platform::win32::to_utf16(name));
        ASSERT_TRUE(run) << name;
        EXPECT_EQ(run->type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(run->data, string_data(c.command_line)) << name;
        // Two bytes for each UTF-16 unit and two for the terminating zero: "C:\k.exe --hidden a b"
        // has 21 units, so 44 bytes.
        EXPECT_EQ(run->data.size(), c.command_line.size() * 2 + 2);

        auto approval = read_value(kApprovalKey, platform::win32::to_utf16(name));
        ASSERT_TRUE(approval) << name;
        EXPECT_EQ(approval->type, static_cast<DWORD>(REG_BINARY));
        EXPECT_EQ(approval->data, kApprovedBytes);

        auto enabled = store_->is_enabled(name);
        ASSERT_TRUE(enabled);
        EXPECT_TRUE(*enabled);
        // TearDown removes the bare name_ only, so names with a suffix have to go here.
        remove(name);
    }
}

// An entry counts as enabled when its run value has a string type and the approval does not show a
// set time stamp. A missing approval, or one shorter than eight bytes, does not switch it off. For
// example, 3, 9, 9, 9 followed by eight zeros is still enabled, while a single 1 in the last byte
// disables.
TEST_F(RegistryStoreTest, IsEnabledReadsTheRunValueTypeAndOnlyTheApprovalTimeStamp) {
    const auto path = string_data(L"C:\\k.exe ");
    const std::vector<std::uint8_t> dword{1, 0, 0, 0};
    struct Case {
        const char* what;
        std::optional<DWORD> run_type; // nothing: no run value
        // Nothing means no approval value is written; an empty vector writes one that holds no
        // bytes.
        std::optional<std::vector<std::uint8_t>> approval;
        bool expected;
    };
    for (const auto& c : std::vector<Case>{
             {"string, no approval value", REG_SZ, std::nullopt, true},
             {"expandable string", REG_EXPAND_SZ, kApprovedBytes, true},
             {"string list", REG_MULTI_SZ, kApprovedBytes, true},
             {"number", REG_DWORD, kApprovedBytes, false},
             {"binary", REG_BINARY, kApprovedBytes, false},
             {"no run value", std::nullopt, kApprovedBytes, false},
             {"switched off: time stamp set", REG_SZ,
              std::vector<std::uint8_t>{3, 0, 0, 0, 0x10, 0x5E, 0x2C, 0x8A, 0x1B, 0x4F, 0xD9, 0x01}, false},
             {"only the last byte set", REG_SZ, std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
              false},
             {"state bytes not looked at", REG_SZ,
              std::vector<std::uint8_t>{3, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0}, true},
             {"7 bytes: unknown", REG_SZ, std::vector<std::uint8_t>{3, 1, 1, 1, 1, 1, 1}, true},
             {"exactly 8 bytes, set", REG_SZ, std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 1}, false},
             {"empty approval", REG_SZ, std::vector<std::uint8_t>{}, true},
             {"7 bytes without run value", std::nullopt, std::vector<std::uint8_t>{3, 1, 1, 1, 1, 1, 1},
              false},
         }) {
        const std::string name = name_ + " " + c.what;
        const std::wstring wide = platform::win32::to_utf16(name);
        // A number needs its four bytes; the other types all get the same string data, so that the
        // type alone decides the result.
        if (c.run_type)
            write_value(kRunKey, wide, *c.run_type, *c.run_type == REG_DWORD ? dword : path);
        if (c.approval)
            write_value(kApprovalKey, wide, REG_BINARY, *c.approval);
        auto enabled = store_->is_enabled(name);
        // The outer result says whether the registry could be read, the inner bool is the answer;
        // an odd approval value must not turn into an error.
        ASSERT_TRUE(enabled) << c.what << ": " << enabled.error().message;
        EXPECT_EQ(*enabled, c.expected) << c.what;
        remove(name);
    }
}

TEST_F(RegistryStoreTest, EnableSwitchesAnEntryThatWasSwitchedOffBackOn) {
    write_value(kRunKey, platform::win32::to_utf16(name_), REG_SZ, string_data(L"C:\\k.exe "));
    write_value(kApprovalKey, platform::win32::to_utf16(name_), REG_BINARY,
                {3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
    // Proves that the entry starts switched off; otherwise the final check could pass without
    // enable changing anything.
    ASSERT_FALSE(*store_->is_enabled(name_));

    ASSERT_TRUE(store_->enable(name_, "C:\\k.exe", {}));
    EXPECT_EQ(read_value(kApprovalKey, platform::win32::to_utf16(name_))->data, kApprovedBytes);
    EXPECT_TRUE(*store_->is_enabled(name_));
}

// Disabling deletes the command line but leaves the approval as enable wrote it, and the missing
// run value alone makes is_enabled false. A second call is an error, not a silent success.
TEST_F(RegistryStoreTest, DisableRemovesTheRunValueOnlyAndFailsWhenItIsGone) {
    ASSERT_TRUE(store_->enable(name_, "C:\\k.exe", {}));
    ASSERT_TRUE(store_->disable(name_));

    EXPECT_FALSE(read_value(kRunKey, platform::win32::to_utf16(name_)));
    auto approval = read_value(kApprovalKey, platform::win32::to_utf16(name_));
    ASSERT_TRUE(approval);
    EXPECT_EQ(approval->data, kApprovedBytes);
    EXPECT_FALSE(*store_->is_enabled(name_));

    auto again = store_->disable(name_);
    ASSERT_FALSE(again);
    const std::string& text = again.error().message;
    const std::string suffix = " (os error 2)";
    // Guards the subtraction below, which is unsigned and would wrap around for a text shorter
    // than the 13 characters of the suffix.
    ASSERT_GT(text.size(), suffix.size()) << text;
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << text;
    // The system's own text for the code, without its line break.
    EXPECT_EQ(text, platform::os_error(ERROR_FILE_NOT_FOUND).message);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
}

TEST_F(RegistryStoreTest, EnableWithoutApprovalKeyWritesOnlyTheRunValue) {
    // Undoes what SetUp created; the next test's SetUp puts the key back.
    ASSERT_EQ(::RegDeleteKeyW(HKEY_CURRENT_USER, kApprovalKey), ERROR_SUCCESS);

    ASSERT_TRUE(store_->enable(name_, "C:\\k.exe", {}));
    // The space after the path is there even without arguments.
    EXPECT_EQ(read_value(kRunKey, platform::win32::to_utf16(name_))->data, string_data(L"C:\\k.exe "));
    EXPECT_FALSE(key_exists(kApprovalKey)); // not created
    EXPECT_TRUE(*store_->is_enabled(name_));
}

TEST(AutostartExecutable, IsTheFullPathOfThisProgram) {
    auto file = platform::executable_file();
    ASSERT_TRUE(file) << file.error().message;
    auto path = std::optional(platform::path_text(*file));
    // Skips the drive letter, whichever it is: in "C:\k.exe" the two characters from index 1 are
    // the colon and the backslash.
    EXPECT_EQ(path->substr(1, 2), ":\\") << *path;
    EXPECT_TRUE(path->ends_with("\\win32_autostart_tests.exe")) << *path;
}

} // namespace
} // namespace kovel::services::autostart
