// Path arithmetic with Windows' rules: "\" and "/" both separate, results use "\", and a drive ("C:\"), a
// network share ("\\server\share") or a leading separator makes a path absolute.
#include "services/path/path_rules.hpp"

#include <gtest/gtest.h>
#include <map>

namespace kovel::services::path {
namespace {

// All five functions get the same raw path. Only normalize resolves "." and ".." and turns "/"
// into "\"; dirname and basename cut the text as it stands. For C:\a\.\b\..\c, normalize drops "."
// and lets ".." cancel b, giving C:\a\c, while dirname just removes the last name and gives
// C:\a\.\b\.. . A ".." cannot climb above a root, but in a relative path the surplus stays:
// ..\a\..\..\b becomes ..\..\b.
TEST(WindowsPathRules, RootsAndSeparators) {
    const struct {
        std::string path;
        bool absolute;
        // A root has no basename and is its own dirname. The extension starts at the last dot, so
        // b.tar.gz gives ".gz". "C:name.txt" has a drive but no separator after it, so it is
        // relative and counts as one plain name.
        std::string normalized, dirname, basename, extname;
    } cases[] = {
        {R"(C:\a\.\b\..\c)", true, R"(C:\a\c)", R"(C:\a\.\b\..)", "c", ""},
        {"c:/a//b/", true, R"(c:\a\b\)", "c:/a", "b", ""},
        {R"(C:\..\..\a.txt)", true, R"(C:\a.txt)", R"(C:\..\..)", "a.txt", ".txt"},
        {R"(C:\)", true, R"(C:\)", R"(C:\)", "", ""},
        {R"(C:\a)", true, R"(C:\a)", R"(C:\)", "a", ""},
        {R"(\\server\share\a\..\..\b.tar.gz)", true, R"(\\server\share\b.tar.gz)",
         R"(\\server\share\a\..\..)", "b.tar.gz", ".gz"},
        {R"(\\server\share)", true, R"(\\server\share\)", R"(\\server\share)", "", ""},
        {"//server/share/f", true, R"(\\server\share\f)", "//server/share/", "f", ""},
        {R"(\a\..\..\b)", true, R"(\b)", R"(\a\..\..)", "b", ""},
        {"/a", true, R"(\a)", "/", "a", ""},
        {R"(a\b/..\c\)", false, R"(a\c\)", R"(a\b/..)", "c", ""},
        {R"(..\a\..\..\b)", false, R"(..\..\b)", R"(..\a\..\..)", "b", ""},
        {"C:name.txt", false, "C:name.txt", ".", "C:name.txt", ".txt"},
        {"", false, ".", ".", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_absolute(c.path), c.absolute) << c.path;
        EXPECT_EQ(normalize(c.path), c.normalized) << c.path;
        EXPECT_EQ(dirname(c.path), c.dirname) << c.path;
        EXPECT_EQ(basename(c.path), c.basename) << c.path;
        EXPECT_EQ(extname(c.path), c.extname) << c.path;
    }
}

// join strings the segments together even when a later one is absolute, whereas resolve starts
// again at the last absolute segment. With x and ..\..\..\y, join cancels x against one ".." and
// keeps two; resolve climbs from C:\work\x to the root, where the third ".." has no effect, and
// gives C:\y. "C:b" is not absolute, so resolve appends it like any other name.
TEST(WindowsPathRules, JoinAndResolve) {
    const struct {
        std::vector<std::string> segments;
        std::string joined, resolved; // against the current directory C:\work
    } cases[] = {
        {{"a", "b/c", R"(..\d)"}, R"(a\b\d)", R"(C:\work\a\b\d)"},
        {{"x", R"(..\..\..\y)"}, R"(..\..\y)", R"(C:\y)"},
        {{R"(C:\a)", "D:/b", "c"}, R"(C:\a\D:\b\c)", R"(D:\b\c)"},
        {{R"(D:\a)", R"(\\srv\sh\b)", "c"}, R"(D:\a\srv\sh\b\c)", R"(\\srv\sh\b\c)"},
        {{R"(C:\a)", "C:b"}, R"(C:\a\C:b)", R"(C:\a\C:b)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(join(c.segments), c.joined) << ::testing::PrintToString(c.segments);
        EXPECT_EQ(resolve(c.segments, R"(C:\work)"), c.resolved) << ::testing::PrintToString(c.segments);
    }
}

// The program's folders inside the known folders, and what a page may not ask for inside them.
TEST(WindowsPathRules, FoldersInsideTheKnownFolders) {
    // The three folders differ in form on purpose of coverage: backslashes, forward slashes and a
    // network share. The expected paths below use "\" throughout, so the folder itself must be
    // normalised as well as the relative part.
    const std::map<Place, std::string> folders = {{Place::Config, R"(C:\Users\u\AppData\Roaming)"},
                                                  {Place::Data, "C:/Users/u/AppData/Local"},
                                                  {Place::Home, R"(\\server\home\u)"}};
    const Places places{
        .folder = [&](Place place) -> std::optional<std::string> {
            // A place without an entry yields nullopt, which is how the Runtime case reaches its
            // "there is no" error.
            auto found = folders.find(place);
            return found == folders.end() ? std::nullopt : std::optional(found->second);
        },
        .user_folder = [](UserFolder) -> std::optional<std::string> { return std::nullopt; },
        .executable = []() -> std::optional<std::string> { return R"(C:\Program Files\Kovel\kovel.exe)"; },
    };
    const struct {
        BaseDirectory directory;
        // Holds either the resolved path or "error: " followed by the message, so one comparison
        // covers both outcomes.
        std::string relative, expected;
    } cases[] = {
        {BaseDirectory::AppConfig, "", R"(C:\Users\u\AppData\Roaming\org.example.app)"},
        {BaseDirectory::AppLog, "", R"(C:\Users\u\AppData\Local\org.example.app\logs)"},
        {BaseDirectory::AppData, "state/window.json",
         R"(C:\Users\u\AppData\Local\org.example.app\state\window.json)"},
        {BaseDirectory::Home, R"(a\.\b)", R"(\\server\home\u\a\b)"},
        {BaseDirectory::Resource, "", R"(C:\Program Files\Kovel)"},
        {BaseDirectory::Home, R"(a\..\..\b)",
         R"(error: the path `a\..\..\b` contains `..`; give a path inside the Home directory)"},
        {BaseDirectory::Config, R"(D:\x)",
         R"(error: the path `D:\x` is absolute; give a path inside the Config directory)"},
        {BaseDirectory::Config, R"(\x)",
         R"(error: the path `\x` is absolute; give a path inside the Config directory)"},
        {BaseDirectory::Config, "//server/share",
         "error: the path `//server/share` is absolute; give a path inside the Config directory"},
        {BaseDirectory::Runtime, "", "error: there is no Runtime directory on this system"},
    };
    // A ".." is refused wherever it stands in the relative path, while "." is merely dropped. A
    // leading separator is refused as absolute even without a drive, because joining it would
    // otherwise hide that the page named a root.
    for (const auto& c : cases) {
        auto found = resolve_directory(c.directory, c.relative, places, "org.example.app");
        EXPECT_EQ(found ? *found : "error: " + found.error().message, c.expected) << c.relative;
    }
}

} // namespace
} // namespace kovel::services::path
