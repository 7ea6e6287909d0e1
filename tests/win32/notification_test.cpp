/*
 * Compares the toast identity and layout chosen for given inputs with fixed expectations, then
 * follows XML from toast_xml into send_toast to check how a failed send reports itself.
 */
#include "services/notification/notification_win32.hpp"

#include <gtest/gtest.h>
#include <regex>

namespace kovel::services::notification {
namespace {

const std::wstring kPowerShell =
    L"{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

TEST(Toast, AppIdIsTheIdentifierExceptForABuildRunFromItsBuildTree) {
    struct Case {
        const wchar_t* executable;
        std::wstring app_id;
    };
    // A build-tree run is recognised by whole folder names: the program must sit directly in
    // target\debug or target\release. So "debugger", "targets" and a further "bin" folder keep the
    // identifier, and so does an empty path.
    const Case cases[] = {
        {L"C:\\Program Files\\Kovel Connect\\kovel-connect.exe", L"com.kovelconnect.desktop-app"},
        {L"C:\\src\\kovel\\target\\debug\\kovel-connect.exe", kPowerShell},
        {L"C:\\src\\kovel\\target\\release\\kovel-connect.exe", kPowerShell},
        {L"C:\\src\\kovel\\target\\debugger\\kovel-connect.exe", L"com.kovelconnect.desktop-app"},
        {L"C:\\src\\kovel\\targets\\release\\kovel-connect.exe", L"com.kovelconnect.desktop-app"},
        {L"C:\\src\\kovel\\target\\debug\\bin\\kovel-connect.exe", L"com.kovelconnect.desktop-app"},
        {L"", L"com.kovelconnect.desktop-app"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toast_app_id(c.executable, "com.kovelconnect.desktop-app"), c.app_id) << c.executable;
}

TEST(Toast, LayoutFollowsTheWindowsVersion) {
    EXPECT_EQ(toast_layout(6, 2), ToastLayout::Windows8);
    EXPECT_EQ(toast_layout(6, 3), ToastLayout::Windows8);
    EXPECT_EQ(toast_layout(10, 0), ToastLayout::Generic);
}

// Wine has no toast platform: the send must fail, say which step failed and why, and leave the thread able
// to try again.
TEST(Toast, SendWithoutAToastPlatformFailsWithTheStepAndTheReason) {
    const auto xml = toast_xml({"Hi <there>", "a & b"});
    // The second attempt must fail with the same message as the first; state left behind on the
    // thread by a failed send would show here as a different error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto sent = send_toast(xml, L"com.kovelconnect.desktop-app");
        ASSERT_FALSE(sent);
        // regex_match covers the whole message, so the step must open it and the error number must
        // close it.
        EXPECT_TRUE(
            std::regex_match(sent.error().message,
                             std::regex(R"(could not create the toast document: .+ \(os error [0-9]+\))")))
            << sent.error().message;
    }
}

} // namespace
} // namespace kovel::services::notification
