/*
 * Pins down the rules that surround the pages of a browsing shell: what is shown after a failed
 * load, how a download gets its name and file, and which addresses may open, step through history,
 * ask for devices or reload. The rules are mainly functions of their arguments, so the tests are
 * largely tables to which a new case is added as a row. Downloads also touch the disk, in a
 * temporary folder, and the reload budget carries state from call to call. Where origins matter,
 * each test brings its own list, and the same address can get another answer under another list.
 */
#include "common/base64.hpp"
#include "common/text.hpp"
#include "shell/browsing/downloads.hpp"
#include "shell/browsing/failure_page.hpp"
#include "shell/browsing/navigation.hpp"
#include "tests/unit/temp_folder.hpp"

#include <array>
#include <fstream>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sstream>

namespace kovel::shell::browsing {
namespace {

// Binary mode keeps the bytes as they were written. A path that cannot be opened gives the same
// empty string as an empty file.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FailurePage, TriesTheFailedAddressAgainAndCarriesNoScript) {
    // The quote would end the href attribute and the angle brackets would start a script element
    // if they were copied as they are.
    const std::string address = "https://app.kovel.test/inbox?q=\"><script>alert(1)</script>&x='y'";
    const std::string detail = "Could not connect: <b>refused</b>";
    for (auto failure : {LoadFailure::Unreachable, LoadFailure::Insecure, LoadFailure::Crashed}) {
        std::string html = failure_page_html({failure, address, detail, "Kovel Connect", "<svg></svg>"});
        SCOPED_TRACE(html);
        // Escaping must not change where the link leads: a browser reads &quot; and &amp; back as
        // a quote and an ampersand, so trying again asks for exactly the address that failed.
        EXPECT_NE(html.find("<a class=\"again\" href=\"https://app.kovel.test/inbox?q=&quot;&gt;"
                            "&lt;script&gt;alert(1)&lt;/script&gt;&amp;x=&apos;y&apos;\">Try again</a>"),
                  std::string::npos);
        EXPECT_NE(html.find("Could not connect: &lt;b&gt;refused&lt;/b&gt;"), std::string::npos);
        // One script, ours, and the policy allows that one only.
        EXPECT_EQ(html.find("<script"), html.rfind("<script"));
        EXPECT_NE(html.find("<script>" + std::string(kFailurePageScript) + "</script>"), std::string::npos);
        EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
        // The browser runs an inline script only if its bytes match the hash in the policy, so the
        // page must carry kFailurePageScript without the slightest change, white space included.
        EXPECT_NE(html.find("script-src '" + std::string(kFailurePageScriptHash) + "'"), std::string::npos);
        // The symbol travels inside the page, so showing it needs no request. The 11 bytes of
        // <svg></svg> become 16 characters, the last of them padding.
        EXPECT_NE(html.find("data:image/svg+xml;base64,PHN2Zz48L3N2Zz4="), std::string::npos);
    }
}

TEST(FailurePage, ScriptHashIsTheScripts) {
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    // Worked out afresh from the script, so that an edit to the script without a new constant
    // fails here and not in the browser, which would merely refuse to run it.
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(kFailurePageScript.data()),
                       kFailurePageScript.size());
    EXPECT_EQ(kFailurePageScriptHash, "sha256-" + base64_encode(digest));
}

TEST(FailurePage, SaysWhatWentWrong) {
    const struct {
        LoadFailure failure;
        std::string heading;
    } cases[] = {
        {LoadFailure::Unreachable, "Cannot connect"},
        {LoadFailure::Insecure, "The connection is not secure"},
        {LoadFailure::Crashed, "Something went wrong"},
    };
    for (const auto& c : cases) {
        // Detail and symbol are both empty, so one rendering checks the heading and that neither
        // leaves an element behind.
        std::string html = failure_page_html({c.failure, "https://a.test/", "", "Kovel Connect", ""});
        EXPECT_NE(html.find("<h1>" + c.heading + "</h1>"), std::string::npos) << c.heading;
        EXPECT_EQ(html.find("class=\"detail\""), std::string::npos) << "an empty detail is left out";
        EXPECT_EQ(html.find("<img"), std::string::npos) << "no symbol, no image";
    }
}

TEST(Downloads, SafeNames) {
    // Folders go, whether parted by slashes or backslashes, and so do leading dots:
    // "../../.bashrc" ends as "bashrc". A name with nothing left becomes "download". Control
    // characters turn into underscores, and a byte that is not UTF-8 turns into U+FFFD, the bytes
    // ef bf bd. Those literals are split because a hex escape would take the "b" of "byte" as one
    // more digit.
    const struct {
        std::string suggested;
        std::string expected;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"C:\\Users\\me\\evil.exe", "evil.exe"},
        {"...", "download"},
        {"", "download"},
        {"  spaced  ", "spaced"},
        {"tab\there\nline", "tab_here_line"},
        {"bad\xff"
         "byte.txt",
         "bad\xef\xbf\xbd"
         "byte.txt"},
        {"résumé.pdf", "résumé.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safe_download_name(c.suggested), c.expected) << c.suggested;

    // Long names keep their extension and whole characters: the cut is valid UTF-8 wherever the limit
    // falls, between two characters (no lead) or inside one (a one-byte lead), and loses no more than
    // the character that did not fit.
    for (const std::string lead : {"", "a"}) {
        std::string long_name = lead;
        for (int i = 0; i < 150; ++i)
            long_name += "é";
        // The name is 304 or 305 bytes long against a limit of 200, of which ".pdf" takes 4. The
        // remaining 196 hold 98 two-byte characters, 200 in all; after the lead "a" only 97 fit,
        // which gives 1 + 194 + 4 = 199.
        const std::string safe = safe_download_name(long_name + ".pdf");
        EXPECT_TRUE(is_valid_utf8(safe)) << safe;
        EXPECT_LE(safe.size(), 200u);
        EXPECT_GE(safe.size(), 199u) << safe;
        EXPECT_TRUE(safe.starts_with(lead + "é")) << safe;
        EXPECT_TRUE(safe.ends_with("é.pdf")) << safe;
    }
}

TEST(Downloads, NeverReplaceAFile) {
    testing::TempFolder folder;
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the first name is reserved.
    std::ofstream(folder.path() / "report.pdf") << "first";
    std::ofstream(folder.path() / "report (1).pdf") << "second";

    // The number goes up until a name is free: report.pdf and report (1).pdf are taken, so this
    // one gets 2.
    auto third = reserve_download_file(folder.path(), "report.pdf");
    ASSERT_TRUE(third) << third.error().message;
    EXPECT_EQ(third->filename(), "report (2).pdf");
    // Reserving creates the file, empty for now, and that is what moves this call on to 3. A
    // second download thus gets its own name even before the first has written anything.
    auto fourth = reserve_download_file(folder.path(), "report.pdf");
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->filename(), "report (3).pdf");
    // Without an extension the number goes at the very end.
    auto plain = reserve_download_file(folder.path(), "notes");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->filename(), "notes");
    auto numbered = reserve_download_file(folder.path(), "notes");
    ASSERT_TRUE(numbered);
    EXPECT_EQ(numbered->filename(), "notes (1)");

    EXPECT_EQ(read_file(folder.path() / "report.pdf"), "first");
    EXPECT_EQ(read_file(folder.path() / "report (1).pdf"), "second");
    EXPECT_EQ(read_file(*third), "");

    // A missing folder is not created. The error names the path that was tried, so that the user
    // can be told where saving failed.
    auto missing = reserve_download_file(folder.path() / "gone", "a.txt");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("gone/a.txt"), std::string::npos) << missing.error().message;
}

TEST(Navigation, WhatOpensOutside) {
    // A list of what is let out, not of what is held back: web and mail addresses pass, while
    // local files, scripts, the shell's own scheme, other programs' schemes and text without a
    // scheme do not.
    const struct {
        std::string uri;
        bool outside;
    } cases[] = {
        {"https://help.kovel.test/article", true},
        {"http://example.com/", true},
        {"mailto:support@kovel.test", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"kovel://localhost/index.html", false},
        {"ssh://host", false},
        {"about:blank", false},
        {"", false},
        {"not a url", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(opens_outside(c.uri), c.outside) << c.uri;
    // Schemes are compared without regard to case, and it is the scheme that counts: a host called
    // mailto.test does not make a mail address.
    EXPECT_TRUE(is_mail_address("MAILTO:a@b.test"));
    EXPECT_FALSE(is_mail_address("https://mailto.test/"));
}

TEST(Navigation, PopupsStayLinksGoOutside) {
    // The starting point for the variants below: bars shown, resizable and no size given, which is
    // how an ordinary link looks.
    const WindowFeatures none; // window.open(url), target="_blank"
    const WindowFeatures no_bars_at_all{false, false, false, false, false, false, false}; // "popup"
    const WindowFeatures with_bars{false, true, true, true, true, true, true}; // "toolbar,location,menubar,…"
    WindowFeatures sized = none; // "width=500,height=600", as far as the web view tells
    sized.sized = true;
    WindowFeatures no_location = none;
    no_location.location_bar = false;
    WindowFeatures no_bars = none;
    no_bars.toolbar = no_bars.location_bar = false;
    WindowFeatures fixed_size = none;
    fixed_size.resizable = false;
    // The address is judged along with the features. Mail goes outside even when a size is given,
    // and local files, scripts and the shell's own pages open nowhere. For web addresses a size, a
    // fixed size or the loss of both bars makes a popup. A blank address is a popup only with such
    // a sign, since a script can fill that window later; from a plain link there is nothing to
    // show.
    const struct {
        std::string uri;
        WindowFeatures features;
        NewWindow placed;
    } cases[] = {
        {"https://login.example.test/authorize?client=1", sized, NewWindow::Popup},
        {"http://127.0.0.1:5173/sign-in", sized, NewWindow::Popup},
        {"", sized, NewWindow::Popup},
        {"about:blank", sized, NewWindow::Popup},
        {"https://login.example.test/", no_bars, NewWindow::Popup},
        {"https://login.example.test/", no_bars_at_all, NewWindow::Popup},
        {"https://login.example.test/", fixed_size, NewWindow::Popup},
        {"https://help.kovel.test/", no_location, NewWindow::Outside}, // the toolbar alone keeps it a window
        {"https://help.kovel.test/", none, NewWindow::Outside},
        {"https://help.kovel.test/", with_bars, NewWindow::Outside},
        {"mailto:support@kovel.test", sized, NewWindow::Outside},
        {"kovel://localhost/index.html", sized, NewWindow::Nowhere},
        {"file:///etc/passwd", sized, NewWindow::Nowhere},
        {"javascript:alert(1)", sized, NewWindow::Nowhere},
        {"", none, NewWindow::Nowhere},
        {"about:blank", none, NewWindow::Nowhere},
    };
    for (const auto& c : cases)
        EXPECT_EQ(place_new_window(c.uri, c.features), c.placed) << c.uri;
}

TEST(Navigation, OnlyTheServiceOpensWindowsWithoutAGesture) {
    std::vector<bridge::DocumentOrigin> origins = {
        {"https", "kovel.test", std::nullopt, true},
        {"http", "localhost", 5173, false},
        {"kovel", "localhost", std::nullopt, false},
    };
    const struct {
        std::string opener;
        bool without_gesture;
    } cases[] = {
        {"https://app.kovel.test/inbox", true},
        {"http://localhost:5173/", true},
        {"kovel://localhost/index.html", true},
        {"http://127.0.0.1:5173/", false},
        {"http://localhost:5174/", false},
        {"https://kovel.test.evil.test/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(may_open_window(c.opener, false, origins), c.without_gesture) << c.opener;
        // With a gesture the opener no longer matters, not even an empty one.
        EXPECT_TRUE(may_open_window(c.opener, true, origins)) << c.opener;
    }
}

TEST(Navigation, HistoryKeysStepOnlyBetweenTheServicesPages) {
    // One service can span several origins, and a step from one of them to another is still a step
    // within it.
    std::vector<bridge::DocumentOrigin> origins = {
        {"https", "app.kovel.test", std::nullopt, false},
        {"https", "kovel.test", std::nullopt, true},
        {"kovel", "localhost", std::nullopt, false},
    };
    // Both ends have to be on the list, and scheme and port count as much as the host: port 8443
    // does not match an entry without a port, nor http one with https. An empty or blank address
    // at either end means no step.
    const struct {
        std::string current, target;
        bool steps;
    } cases[] = {
        {"https://app.kovel.test/inbox", "https://app.kovel.test/", true},
        {"https://app.kovel.test/inbox", "https://eu.kovel.test/settings", true},
        {"https://app.kovel.test/", "kovel://localhost/index.html", true},
        {"https://app.kovel.test/", "https://accounts.other.test/signin", false}, // out of the service
        {"https://accounts.other.test/signin", "https://app.kovel.test/", false}, // from another site's page
        {"https://app.kovel.test:8443/", "https://app.kovel.test/", false},
        {"https://app.kovel.test/", "http://app.kovel.test/", false},
        {"https://app.kovel.test/", "https://app.kovel.test.evil.test/", false},
        {"https://app.kovel.test/", "about:blank", false},
        {"https://app.kovel.test/", "", false},
        {"", "https://app.kovel.test/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(may_step_history(c.current, c.target, origins), c.steps) << c.current << " -> " << c.target;
}

TEST(Navigation, DevicesOnlyForTheServicesOwnSecurePages) {
    // Being listed is not enough here: the two localhost entries are the service's own, yet their
    // pages are refused because they do not come over https.
    std::vector<bridge::DocumentOrigin> origins = {
        {"https", "app.kovel.test", std::nullopt, false},
        {"https", "kovel.test", std::nullopt, true},
        {"http", "localhost", 5173, false},
        {"kovel", "localhost", std::nullopt, false},
    };
    // The most a page gets is a question to the user; no row expects access without one.
    const struct {
        std::string document;
        PermissionAnswer answer;
    } cases[] = {
        {"https://app.kovel.test/call/42", PermissionAnswer::AskUser},
        {"https://eu.kovel.test/", PermissionAnswer::AskUser},
        {"https://app.kovel.test:8443/", PermissionAnswer::Refuse},
        {"https://app.kovel.test.evil.test/", PermissionAnswer::Refuse},
        {"http://localhost:5173/", PermissionAnswer::Refuse},
        {"kovel://localhost/index.html", PermissionAnswer::Refuse},
        {"https://other.test/", PermissionAnswer::Refuse},
        {"about:blank", PermissionAnswer::Refuse},
        {"", PermissionAnswer::Refuse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(permission_answer(c.document, origins), c.answer) << c.document;
}

TEST(Navigation, ReloadBudgetAllowsThreeAMinute) {
    ReloadBudget budget;
    // The time is handed in and not read from the clock, so minutes pass without waiting.
    auto start = ReloadBudget::Clock::time_point{} + std::chrono::hours(1);
    using std::chrono::seconds;
    // Times at 0, 10 and 20 use the budget up. At 60 the one from 0 is exactly a minute old and no
    // longer counts, so a place is free; at 61 those from 10, 20 and 60 fill it again. Refused
    // requests are not counted: with 30 and 59 on the list, 60 would have been refused too.
    EXPECT_TRUE(budget.spend(start));
    EXPECT_TRUE(budget.spend(start + seconds(10)));
    EXPECT_TRUE(budget.spend(start + seconds(20)));
    EXPECT_FALSE(budget.spend(start + seconds(30)));
    EXPECT_FALSE(budget.spend(start + seconds(59)));
    EXPECT_TRUE(budget.spend(start + seconds(60))) << "the first reload has aged out";
    EXPECT_FALSE(budget.spend(start + seconds(61)));
    EXPECT_TRUE(budget.spend(start + seconds(200)));
}

} // namespace
} // namespace kovel::shell::browsing
