/*
 * Pins down the text rules for paths and the mapping from base directory codes to folders. The
 * path functions work on strings alone; `resolve` is handed the current directory as an argument,
 * so the expected results are fixed. The directory tests describe a system in `FakeSystem`, turn
 * it into the set of lookup functions the code under test takes, and compare the result as one
 * string, whether it is a path or an error. Apart from one test that measures time, each is a
 * table of inputs and exact outputs.
 */
#include "services/path/path_rules.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <map>

namespace kovel::services::path {
namespace {

struct TextCase {
    std::string path;
    std::string expected;
};

TEST(PathRules, Normalize) {
    // A `..` removes the name before it; with none left it stays in a relative path and vanishes
    // at the root. In `a/./../..//./b/` the first `..` cancels `a`, the second has nothing to
    // cancel and stays, and the closing slash is kept, giving `../b/`. A path that cancels out
    // completely becomes `.`, or `./` if it ended in a slash. Names such as `..a` only contain
    // dots and are left alone.
    const TextCase cases[] = {
        {"", "."},
        {".", "."},
        {"./", "./"},
        {"/", "/"},
        {"///", "/"},
        {"a//b", "a/b"},
        {"/a/./b/", "/a/b/"},
        {"a/b/../c", "a/c"},
        {"a/..", "."},
        {"a/../", "./"},
        {"../a/../../b", "../../b"},
        {"/../a/..", "/"},
        {"/a/b/../../..", "/"},
        {"a/./../..//./b/", "../b/"},
        {"..a/.b/c..", "..a/.b/c.."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize(c.path), c.expected) << c.path;
}

TEST(PathRules, JoinAndResolve) {
    struct Case {
        std::vector<std::string> segments;
        std::string joined;
        std::string resolved; // against the current directory /home/u/work
    };
    // `join` treats an absolute segment as more text, while `resolve` starts afresh from it: `/x`,
    // `y`, `/z`, `w` give `/x/y/z/w` and `/z/w`. `resolve` also drops a closing slash that `join`
    // keeps. Four `..` from `/home/u/work` reach the root after three, and the fourth has no
    // effect, which leaves `/t`.
    const Case cases[] = {
        {{}, ".", "/home/u/work"},
        {{"", ""}, ".", "/home/u/work"},
        {{"a", "b/", "c"}, "a/b/c", "/home/u/work/a/b/c"},
        {{"a", "", "../b/"}, "b/", "/home/u/work/b"},
        {{"/x", "y", "/z", "w"}, "/x/y/z/w", "/z/w"},
        {{"..", "..", "..", "..", "t"}, "../../../../t", "/t"},
        {{"/", "a/."}, "/a", "/a"},
        {{"a", "/"}, "a/", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(join(c.segments), c.joined) << ::testing::PrintToString(c.segments);
        EXPECT_EQ(resolve(c.segments, "/home/u/work"), c.resolved) << ::testing::PrintToString(c.segments);
    }
}

TEST(PathRules, ResolveTakesTimeInProportionToItsInput) {
    // 100,000 segments of 10 letters: about 1 MB of path. Rebuilding the path once per segment copies
    // some 50 GB and takes many seconds; appending takes milliseconds.
    const std::vector<std::string> segments(100'000, std::string(10, 'a'));
    // A steady clock is not moved by changes to the system time, which could otherwise fake or
    // hide a slow run.
    const auto start = std::chrono::steady_clock::now();
    const std::string resolved = resolve(segments, "/home/u/work");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Each segment adds a slash and 10 letters, so the result is 12 + 100,000 x 11 = 1,100,012
    // characters. This proves that the work was really done before the time is judged.
    EXPECT_EQ(resolved.size(), std::string("/home/u/work").size() + segments.size() * 11);
    EXPECT_LT(elapsed, std::chrono::seconds(2));
}

TEST(PathRules, PartsOfAPath) {
    struct Case {
        std::string path;
        std::string dirname;
        std::string basename;
        std::string extname;
        bool absolute;
    };
    // Closing slashes are ignored when the last name is looked for, so `/a//b//` splits into `/a`
    // and `b`. The extension starts at the last dot of that name, but a dot that opens the name
    // does not count: `.profile` has none and `.config.bak` has `.bak`. `name.` yields a lone dot.
    // The path is not normalized first, so `a/..` has the last name `..`.
    const Case cases[] = {
        {"", ".", "", "", false},
        {"/", "/", "", "", true},
        {"file", ".", "file", "", false},
        {"/file.txt", "/", "file.txt", ".txt", true},
        {"a/b/archive.tar.gz", "a/b", "archive.tar.gz", ".gz", false},
        {"/a//b//", "/a", "b", "", true},
        {"a/b.d/", "a", "b.d", ".d", false},
        {"./.profile", ".", ".profile", "", false},
        {"x/.config.bak", "x", ".config.bak", ".bak", false},
        {"name.", ".", "name.", ".", false},
        {"a/..", "a", "..", "", false},
        {"...", ".", "...", ".", false},
        {"//a", "/", "a", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dirname(c.path), c.dirname) << c.path;
        EXPECT_EQ(basename(c.path), c.basename) << c.path;
        EXPECT_EQ(extname(c.path), c.extname) << c.path;
        EXPECT_EQ(is_absolute(c.path), c.absolute) << c.path;
    }
}

TEST(PathRules, BasenameDropsASuffixOnlyWhenSomethingRemains) {
    // The suffix is compared as plain text, so `pdf` without its dot leaves `report.`. It is
    // removed at most once, as `aaa` shows, and a closing slash is dropped before the comparison.
    // `.pdf` survives whole because removing the suffix would leave an empty name.
    const struct {
        std::string path, suffix, expected;
    } cases[] = {
        {"/a/report.pdf", ".pdf", "report"}, {"/a/report.pdf/", ".pdf", "report"},
        {"/a/report.pdf", "pdf", "report."}, {"/a/report.pdf", ".txt", "report.pdf"},
        {"/a/.pdf", ".pdf", ".pdf"},         {"aaa", "a", "aa"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(basename(c.path, c.suffix), c.expected) << c.path << " " << c.suffix;
}

// A system whose places are given by the test.
struct FakeSystem {
    // A place left out of either map is one the system does not have.
    std::map<Place, std::string> folders;
    std::map<UserFolder, std::string> user_folders;
    std::optional<std::string> executable;

    // The functions hold a pointer to this object and look into the maps when called, so the
    // object must outlive the returned value, and later changes to its members are seen.
    Places places() const {
        return {
            .folder = [this](Place place) -> std::optional<std::string> {
                auto found = folders.find(place);
                return found == folders.end() ? std::nullopt : std::optional(found->second);
            },
            .user_folder = [this](UserFolder folder) -> std::optional<std::string> {
                auto found = user_folders.find(folder);
                return found == user_folders.end() ? std::nullopt : std::optional(found->second);
            },
            .executable = [this] { return executable; },
        };
    }

    // The lookup functions are built for this one call, so a test can fill in the members in any
    // order beforehand.
    Result<std::string> folder(BaseDirectory directory) const {
        return base_directory(directory, places(), "org.example.app");
    }
};

// Folds both outcomes into one string so that a table needs a single expected column; the prefix
// keeps an error from being taken for a path.
std::string outcome(const Result<std::string>& result) {
    return result ? *result : "error: " + result.error().message;
}

// Carries the leading slash, unlike the identifier passed to the code under test. The tables wrap
// it in `std::string` because a literal cannot be added to a string view.
constexpr std::string_view kId = "/org.example.app";

TEST(BaseDirectories, EveryCodeOnAConfiguredDesktop) {
    FakeSystem system;
    // Data ends in a slash on purpose: the expected `/data` and `/data/org.example.app` show that
    // it is dropped and not doubled.
    system.folders = {{Place::Home, "/home/u"},
                      {Place::Config, "/cfg"},
                      {Place::Data, "/data/"},
                      {Place::Cache, "/cache"},
                      {Place::Runtime, "/run/user/1000"},
                      {Place::Executables, "/bin-home"},
                      {Place::Fonts, "/data/fonts"},
                      {Place::Temporary, "/scratch"}};
    system.user_folders = {
        {UserFolder::Desktop, "/home/u/Schreibtisch"}, {UserFolder::Documents, "/home/u/Dokumente"},
        {UserFolder::Download, "/home/u/Downloads"},   {UserFolder::Music, "/home/u/Musik"},
        {UserFolder::Pictures, "/home/u/Bilder"},      {UserFolder::PublicShare, "/home/u/Öffentlich"},
        {UserFolder::Templates, "/home/u/Vorlagen"},   {UserFolder::Videos, "/home/u/Videos"}};
    // The expected folder for code 11 is the one that holds this file, `/opt/kovel/bin`.
    system.executable = "/opt/kovel/bin/kovel-connect";

    // Codes 4 and 5 share the data folder, and so do 14 and 15 with the identifier added; the log
    // folder, 17, sits one level below those.
    const std::map<int, std::string> expected = {
        {1, "/home/u/Musik"},
        {2, "/cache"},
        {3, "/cfg"},
        {4, "/data"},
        {5, "/data"},
        {6, "/home/u/Dokumente"},
        {7, "/home/u/Downloads"},
        {8, "/home/u/Bilder"},
        {9, "/home/u/Öffentlich"},
        {10, "/home/u/Videos"},
        {11, "/opt/kovel/bin"},
        {12, "/scratch"},
        {13, "/cfg" + std::string(kId)},
        {14, "/data" + std::string(kId)},
        {15, "/data" + std::string(kId)},
        {16, "/cache" + std::string(kId)},
        {17, "/data" + std::string(kId) + "/logs"},
        {18, "/home/u/Schreibtisch"},
        {19, "/bin-home"},
        {20, "/data/fonts"},
        {21, "/home/u"},
        {22, "/run/user/1000"},
        {23, "/home/u/Vorlagen"},
    };
    // Runs one step past each end, so 0 and 24 are checked to have no directory. A code missing
    // from the table must be refused, and a code in it must be accepted.
    for (std::uint32_t code = 0; code <= 24; ++code) {
        auto directory = base_directory_from_code(code);
        auto want = expected.find(static_cast<int>(code));
        ASSERT_EQ(directory.has_value(), want != expected.end()) << code;
        if (directory) {
            EXPECT_EQ(outcome(system.folder(*directory)), want->second) << base_directory_name(*directory);
        }
    }
    EXPECT_EQ(base_directory_name(BaseDirectory::AppLocalData), "AppLocalData");
}

// The fallbacks (the home folder for unset variables, /tmp) are platform/'s; here a folder the system does
// not give, or gives as a relative path, is missing, and so are the program's folders inside it.
TEST(BaseDirectories, MissingOrRelativePlacesAreErrors) {
    FakeSystem system;
    // Data is the one absolute path here. The last two rows of the table depend on it and must
    // still work while the other places fail.
    system.folders = {{Place::Home, "home/u"}, {Place::Data, "/data"}, {Place::Config, "./cfg"}};
    system.user_folders = {{UserFolder::Music, "Musik"}};
    // A bare file name has no absolute folder to offer, so Resource is reported as missing.
    system.executable = "kovel-connect";
    const std::pair<BaseDirectory, std::string> cases[] = {
        {BaseDirectory::Home, "error: there is no Home directory on this system"},
        {BaseDirectory::Config, "error: there is no Config directory on this system"},
        {BaseDirectory::AppConfig, "error: there is no AppConfig directory on this system"},
        {BaseDirectory::Audio, "error: there is no Audio directory on this system"},
        {BaseDirectory::Resource, "error: there is no Resource directory on this system"},
        {BaseDirectory::Runtime, "error: there is no Runtime directory on this system"},
        {BaseDirectory::Download, "error: there is no Download directory on this system"},
        {BaseDirectory::Temp, "error: there is no Temp directory on this system"},
        {BaseDirectory::AppData, "/data" + std::string(kId)},
        {BaseDirectory::AppLog, "/data" + std::string(kId) + "/logs"},
    };
    for (const auto& [directory, expected] : cases)
        EXPECT_EQ(outcome(system.folder(directory)), expected) << base_directory_name(directory);
}

TEST(BaseDirectories, RelativePathsStayInsideTheFolder) {
    FakeSystem system;
    system.folders = {{Place::Home, "/home/u"}, {Place::Config, "/home/u/.config"}};
    // Any `..` segment is refused, even in `a/..`, which would end at the home folder itself and
    // not outside it. Whole segments are compared, so `..a/b..` is an ordinary name. An empty
    // relative path gives the folder itself, and a closing slash is dropped. In the last row the
    // path is fine and the missing folder is what gets reported.
    const struct {
        BaseDirectory directory;
        std::string relative, expected;
    } cases[] = {
        {BaseDirectory::AppConfig, "", "/home/u/.config" + std::string(kId)},
        {BaseDirectory::AppConfig, "settings.json", "/home/u/.config" + std::string(kId) + "/settings.json"},
        {BaseDirectory::Home, "./a//b/./c.txt", "/home/u/a/b/c.txt"},
        {BaseDirectory::Home, "a/", "/home/u/a"},
        {BaseDirectory::Home, "..a/b..", "/home/u/..a/b.."},
        {BaseDirectory::Home, "../etc/passwd",
         "error: the path `../etc/passwd` contains `..`; give a path inside the Home directory"},
        {BaseDirectory::Home, "a/../../b",
         "error: the path `a/../../b` contains `..`; give a path inside the Home directory"},
        {BaseDirectory::Home, "a/..",
         "error: the path `a/..` contains `..`; give a path inside the Home directory"},
        {BaseDirectory::Config, "/etc/passwd",
         "error: the path `/etc/passwd` is absolute; give a path inside the Config directory"},
        {BaseDirectory::Runtime, "a", "error: there is no Runtime directory on this system"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(resolve_directory(c.directory, c.relative, system.places(), "org.example.app")),
                  c.expected)
            << c.relative;
}

} // namespace
} // namespace kovel::services::path
