#include "common/url_pattern.hpp"

#include <gtest/gtest.h>
#include <string>

namespace kovel {
namespace {

// A pattern, a URL and whether the pattern matches it.
//
// Every row of both tables agrees with the npm package urlpattern-polyfill 10.1.0: kAclCases with
// the access-control defaults applied to the polyfill's result (a pathname of "" or "/" becomes "*",
// an empty search or hash becomes "*"), kStandardCases with `new URLPattern(pattern).test(url)`.
// Keep the rows in this one-line form: {"pattern", "url", true|false},
struct MatchCase {
    const char* pattern;
    const char* url;
    bool expected;
};

// UrlPattern::compile: the constructor string plus the access-control defaults.
const MatchCase kAclCases[] = {
    // -- the four patterns of the access-control table (service domain kovelconnect.com,
    //    development host 192.168.1.50) --
    // service
    {"https://kovelconnect.com", "https://kovelconnect.com", true},
    {"https://kovelconnect.com", "https://kovelconnect.com/", true},
    {"https://kovelconnect.com", "https://kovelconnect.com/app/x?y#z", true},
    {"https://kovelconnect.com", "https://KovelConnect.COM/", true},
    {"https://kovelconnect.com", "https://kovelconnect.com:443/", true},
    {"https://kovelconnect.com", "https://user:pass@kovelconnect.com/", true},
    {"https://kovelconnect.com", "http://kovelconnect.com/", false},
    {"https://kovelconnect.com", "https://kovelconnect.com:8443/", false},
    {"https://kovelconnect.com", "https://app.kovelconnect.com/", false},
    {"https://kovelconnect.com", "https://evil-kovelconnect.com/", false},
    {"https://kovelconnect.com", "https://kovelconnect.com.evil.net/", false},
    {"https://kovelconnect.com", "https://kovelconnect.com./", false},
    {"https://kovelconnect.com", "https://kovelconnect.com@evil.net/", false},
    {"https://kovelconnect.com", "wss://kovelconnect.com/", false},
    {"https://kovelconnect.com", "kovel://localhost/index.html", false},
    // service subdomains
    {"https://*.kovelconnect.com", "https://app.kovelconnect.com/", true},
    {"https://*.kovelconnect.com", "https://app.kovelconnect.com", true},
    {"https://*.kovelconnect.com", "https://a.b.kovelconnect.com:443/x?y#z", true},
    {"https://*.kovelconnect.com", "https://a.b.c.kovelconnect.com/deep/path", true},
    {"https://*.kovelconnect.com", "https://APP.KovelConnect.com/", true},
    {"https://*.kovelconnect.com", "https://user:pass@app.kovelconnect.com/", true},
    {"https://*.kovelconnect.com", "https://.kovelconnect.com/", true},
    {"https://*.kovelconnect.com", "https://kovelconnect.com/", false},
    {"https://*.kovelconnect.com", "http://app.kovelconnect.com/", false},
    {"https://*.kovelconnect.com", "http://a.b.kovelconnect.com/", false},
    {"https://*.kovelconnect.com", "https://app.kovelconnect.com:8443/", false},
    {"https://*.kovelconnect.com", "https://evil-kovelconnect.com/", false},
    {"https://*.kovelconnect.com", "https://appkovelconnect.com/", false},
    {"https://*.kovelconnect.com", "https://kovelconnect.com.evil.net/", false},
    {"https://*.kovelconnect.com", "https://app.kovelconnect.com.evil.net/", false},
    {"https://*.kovelconnect.com", "https://app.kovelconnect.com@evil.net/", false},
    // local development server
    {"http://localhost:5173", "http://localhost:5173", true},
    {"http://localhost:5173", "http://localhost:5173/", true},
    {"http://localhost:5173", "http://localhost:5173/x/y?z#w", true},
    {"http://localhost:5173", "http://LOCALHOST:5173/", true},
    {"http://localhost:5173", "http://localhost:5174/", false},
    {"http://localhost:5173", "http://localhost/", false},
    {"http://localhost:5173", "http://localhost:80/", false},
    {"http://localhost:5173", "http://localhost:51730/", false},
    {"http://localhost:5173", "https://localhost:5173/", false},
    {"http://localhost:5173", "ws://localhost:5173/", false},
    {"http://localhost:5173", "http://127.0.0.1:5173/", false},
    {"http://localhost:5173", "http://localhost.evil.net:5173/", false},
    {"http://localhost:5173", "http://app.localhost:5173/", false},
    // network development server
    {"http://192.168.1.50:5173", "http://192.168.1.50:5173", true},
    {"http://192.168.1.50:5173", "http://192.168.1.50:5173/app?x#y", true},
    {"http://192.168.1.50:5173", "http://0xc0.0xa8.1.50:5173/", true},
    {"http://192.168.1.50:5173", "http://3232235826:5173/", true},
    {"http://192.168.1.50:5173", "http://192.168.1.50/", false},
    {"http://192.168.1.50:5173", "http://192.168.1.50:5174/", false},
    {"http://192.168.1.50:5173", "http://192.168.1.50:80/", false},
    {"http://192.168.1.50:5173", "https://192.168.1.50:5173/", false},
    {"http://192.168.1.50:5173", "http://192.168.1.51:5173/", false},
    {"http://192.168.1.50:5173", "http://192.168.1.5:5173/", false},
    {"http://192.168.1.50:5173", "http://192.168.1.50.evil.net:5173/", false},
    {"http://192.168.1.50:5173", "http://localhost:5173/", false},
    // -- defaults: no path or "/", no query, no fragment match anything --
    {"https://example.com/", "https://example.com/any/path?q#h", true},
    {"https://example.com?q=1", "https://example.com/x?q=1", true},
    {"https://example.com?q=1", "https://example.com/x?q=2", false},
    {"https://example.com#h", "https://example.com/x?q#h", true},
    {"https://example.com#h", "https://example.com/x?q#g", false},
    {"https://example.com/x?q#h", "https://example.com/x?q#h", true},
    {"https://example.com/x?q#h", "https://example.com/x?q", false},
    {"https://example.com/x", "https://example.com/x?anything#at-all", true},
    {"https://example.com/x", "https://example.com/y", false},
    {"https://example.com:443", "https://example.com/", true},
    {"https://example.com:8443", "https://example.com:8443/", true},
    {"https://example.com:8443", "https://example.com/", false},
    {"https://example.com:*", "https://example.com:1234/", true},
    {"https://example.com:*", "https://example.com/", true},
    // -- custom schemes, as WebKitGTK shows them on Linux --
    {"kovel://localhost", "kovel://localhost/index.html", true},
    {"kovel://localhost", "kovel://localhost/", true},
    {"kovel://localhost", "kovel://other/index.html", false},
    {"kovel://localhost", "http://localhost/", false},
    {"kovel://localhost/index.html", "kovel://localhost/index.html", true},
    {"kovel://localhost/index.html", "kovel://localhost/other.html", false},
    {"ipc://localhost/*", "ipc://localhost/plugin%3Aapp%7Cversion", true},
    {"ipc://localhost/*", "kovel://localhost/x", false},
    // -- wildcards, named groups, groups and modifiers --
    {"https://example.com/app/*", "https://example.com/app/", true},
    {"https://example.com/app/*", "https://example.com/app/a/b", true},
    {"https://example.com/app/*", "https://example.com/app", false},
    {"https://example.com/app/*", "https://example.com/apps", false},
    {"https://example.com/books/:id", "https://example.com/books/123", true},
    {"https://example.com/books/:id", "https://example.com/books/", false},
    {"https://example.com/books/:id", "https://example.com/books/123/456", false},
    {"https://example.com/books/:id?", "https://example.com/books", true},
    {"https://example.com/books/:id?", "https://example.com/books/123", true},
    {"https://example.com/books/:id?", "https://example.com/books/", false},
    {"https://example.com/books/:id*", "https://example.com/books", true},
    {"https://example.com/books/:id*", "https://example.com/books/1/2/3", true},
    {"https://example.com/books/:id+", "https://example.com/books", false},
    {"https://example.com/books/:id+", "https://example.com/books/1", true},
    {"https://example.com/books/:id+", "https://example.com/books/1/2", true},
    {"https://example.com/books{/:id}?", "https://example.com/books", true},
    {"https://example.com/books{/:id}?", "https://example.com/books/7", true},
    {"https://example.com/foo{/bar}*", "https://example.com/foo", true},
    {"https://example.com/foo{/bar}*", "https://example.com/foo/bar/bar", true},
    {"https://example.com/foo{/bar}*", "https://example.com/foo/bar/baz", false},
    {"https://example.com/:a/:b", "https://example.com/x/y", true},
    {"https://example.com/:a/:b", "https://example.com/x", false},
    {"https://example.com/:id.:ext", "https://example.com/photo.jpg", true},
    {"https://example.com/:id.:ext", "https://example.com/photo", false},
    {"https://example.com/*.js", "https://example.com/a/b.js", true},
    {"https://example.com/*.js", "https://example.com/a.css", false},
    {"https://example.com/\\:x", "https://example.com/:x", true},
    {"https://example.com/\\:x", "https://example.com/y", false},
    {"https://example.com/:name(.*)", "https://example.com/a/b", true},
    {"https://{www.}?example.com", "https://www.example.com/", true},
    {"https://{www.}?example.com", "https://example.com/", true},
    {"https://{www.}?example.com", "https://w.example.com/", false},
    {"https://:sub.example.com", "https://a.example.com/", true},
    {"https://:sub.example.com", "https://a.b.example.com/", false},
    {"https://:sub.example.com", "https://example.com/", false},
    {"https://{*.}?example.com", "https://example.com/", true},
    {"https://{*.}?example.com", "https://a.b.example.com/", true},
    {"http{s}?://example.com", "http://example.com/", true},
    {"http{s}?://example.com", "https://example.com/", true},
    {"http{s}?://example.com", "ftp://example.com/", false},
    {"*://example.com", "wss://example.com/", true},
    {"https://*:*@example.com", "https://u:p@example.com/", true},
    {"https://user\\:pass@example.com", "https://user:pass@example.com/", true},
    {"https://user\\:pass@example.com", "https://example.com/", false},
    {"https://user\\:pass@example.com", "https://user:other@example.com/", false},
    // Unescaped, ":pass" is a named group of the user name ("user" and one or more characters).
    {"https://user:pass@example.com", "https://user:pass@example.com/", false},
    {"https://user:pass@example.com", "https://userx@example.com/", true},
    {"https://[\\:\\:1]:8080", "https://[::1]:8080/x", true},
    {"https://[\\:\\:1]:8080", "https://[::2]:8080/x", false},
    {"https://EXAMPLE.com", "https://example.com/", true},
    {"HTTPS://example.com", "https://example.com/", true},
};

// UrlPattern::compile_standard: exactly the standard's constructor string.
const MatchCase kStandardCases[] = {
    {"https://kovelconnect.com", "https://kovelconnect.com/anything?q#h", true},
    {"https://example.com/", "https://example.com/", true},
    {"https://example.com/", "https://example.com/?q#h", true},
    {"https://example.com/", "https://example.com/x", false},
    {"https://example.com?q=1", "https://example.com/?q=1", true},
    {"https://example.com?q=1", "https://example.com/x?q=1", false},
    {"https://example.com#h", "https://example.com/#h", true},
    {"https://example.com#h", "https://example.com/?q#h", false},
    {"https://example.com/books/:id?", "https://example.com/books", true},
    {"https://example.com/books/:id?", "https://example.com/books/1?x", true},
    {"http://localhost:5173", "http://localhost:5173/x", true},
    {"http://localhost:5173", "http://localhost:5174/x", false},
};

class UrlPatternAclTest : public testing::TestWithParam<MatchCase> {};

TEST_P(UrlPatternAclTest, MatchesLikeThePolyfill) {
    const MatchCase& c = GetParam();
    auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern.ok()) << pattern.error().message;
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url.ok()) << url.error().message;
    EXPECT_EQ(pattern->matches(url.value()), c.expected) << c.pattern << " vs " << c.url;
    EXPECT_EQ(pattern->matches(std::string_view(c.url)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, UrlPatternAclTest, testing::ValuesIn(kAclCases));

class UrlPatternStandardTest : public testing::TestWithParam<MatchCase> {};

TEST_P(UrlPatternStandardTest, MatchesLikeThePolyfill) {
    const MatchCase& c = GetParam();
    auto pattern = UrlPattern::compile_standard(c.pattern);
    ASSERT_TRUE(pattern.ok()) << pattern.error().message;
    EXPECT_EQ(pattern->matches(std::string_view(c.url)), c.expected) << c.pattern << " vs " << c.url;
}

INSTANTIATE_TEST_SUITE_P(Table, UrlPatternStandardTest, testing::ValuesIn(kStandardCases));

// The canonical component pattern strings (URLPattern's getters), also as the polyfill gives them.
struct ComponentsCase {
    const char* pattern;
    bool acl;
    const char* components[8]; // protocol, username, password, hostname, port, pathname, search, hash
};

// clang-format off
const ComponentsCase kComponentsCases[] = {
    {"https://kovelconnect.com", true, {"https", "*", "*", "kovelconnect.com", "", "*", "*", "*"}},
    {"https://*.kovelconnect.com", true, {"https", "*", "*", "*.kovelconnect.com", "", "*", "*", "*"}},
    {"http://localhost:5173", true, {"http", "*", "*", "localhost", "5173", "*", "*", "*"}},
    {"http://192.168.1.50:5173", true, {"http", "*", "*", "192.168.1.50", "5173", "*", "*", "*"}},
    {"https://kovelconnect.com/", true, {"https", "*", "*", "kovelconnect.com", "", "*", "*", "*"}},
    {"https://kovelconnect.com/", false, {"https", "*", "*", "kovelconnect.com", "", "/", "*", "*"}},
    {"https://example.com?q", false, {"https", "*", "*", "example.com", "", "/", "q", "*"}},
    {"https://example.com#h", false, {"https", "*", "*", "example.com", "", "/", "", "h"}},
    {"https://example.com:443/a b", true, {"https", "*", "*", "example.com", "", "/a%20b", "*", "*"}},
    {"HTTPS://EXAMPLE.com/A/./b/../c", true, {"https", "*", "*", "example.com", "", "/A/c", "*", "*"}},
    {"https://example.com/books/:id?", false, {"https", "*", "*", "example.com", "", "/books/:id?", "*", "*"}},
    {"https://example.com/books{/:id}?", false, {"https", "*", "*", "example.com", "", "/books/:id?", "*", "*"}},
    {"https://example.com/foo{/bar}*", false, {"https", "*", "*", "example.com", "", "/foo{/bar}*", "*", "*"}},
    {"https://example.com/:name(.*)", false, {"https", "*", "*", "example.com", "", "/:name(.*)", "*", "*"}},
    {"https://{www.}?example.com", false, {"https", "*", "*", "{www.}?example.com", "", "*", "*", "*"}},
    {"http{s}?://example.com", false, {"http{s}?", "*", "*", "example.com", "", "*", "*", "*"}},
    {"https://user\\:pass@example.com", false, {"https", "user", "pass", "example.com", "", "*", "*", "*"}},
    {"https://user:pass@example.com", false, {"https", "user:pass", "*", "example.com", "", "*", "*", "*"}},
    {"https://[\\:\\:1]:8080", false, {"https", "*", "*", "[\\:\\:1]", "8080", "*", "*", "*"}},
    {"kovel://localhost", true, {"kovel", "*", "*", "localhost", "", "*", "*", "*"}},
    {"kovel://localhost/index.html", true, {"kovel", "*", "*", "localhost", "", "/index.html", "*", "*"}},
};
// clang-format on

TEST(UrlPattern, ComponentPatternStrings) {
    for (const ComponentsCase& c : kComponentsCases) {
        auto pattern = c.acl ? UrlPattern::compile(c.pattern) : UrlPattern::compile_standard(c.pattern);
        ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error().message;
        const std::string actual[8] = {pattern->protocol(), pattern->username(), pattern->password(),
                                       pattern->hostname(), pattern->port(),     pattern->pathname(),
                                       pattern->search(),   pattern->hash()};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(actual[i], c.components[i]) << c.pattern << " component " << i;
    }
}

TEST(UrlPattern, KeepsItsText) {
    auto pattern = UrlPattern::compile("https://*.kovelconnect.com");
    ASSERT_TRUE(pattern.ok());
    EXPECT_EQ(pattern->text(), "https://*.kovelconnect.com");
}

struct BadPattern {
    const char* pattern;
    const char* message_part;
};

const BadPattern kBadPatterns[] = {
    {"https://example.com/(\\d+)", "regular expression groups are not supported"},
    {"https://example.com/:id(foo|bar)", "regular expression groups are not supported"},
    {"https://(foo).example.com", "regular expression groups are not supported"},
    {"kovelconnect.com", "no scheme"},
    {"/app/*", "no scheme"},
    {"", "no scheme"},
    {"https://example.com/:a/:a", "duplicate group name"},
    {"https://example.com/a:1", "missing group name"},
    {"https://example.com/a\\", "invalid URL pattern"},
    {"https://example.com/{a", "expected '}'"},
    {"https://example.com/{a{b}}", "expected '}'"},
    {"https://example.com/a}", "unexpected '}'"},
    {"https://example.com/+", "unexpected '+'"},
    {"https://exa mple.com", "invalid hostname"},
    {"https://exa%mple.com", "invalid hostname"},
    {"https://1.2.3.4.5", "invalid hostname"},
    {"https://example.com:99999", "invalid port"},
    {"https://example.com:80x", "invalid port"},
    {"ht^tp://example.com", "invalid scheme"},
    {"https://[::1]", "missing group name"},
    {"https://[g\\:\\:1]", "invalid IPv6 hostname"},
    {"https://example.com/(", "unbalanced"},
    {"https://example.com/()", "empty regular expression"},
    {"https://example.com/\xFF", "not valid UTF-8"},
};

TEST(UrlPattern, RefusesBadPatterns) {
    for (const BadPattern& c : kBadPatterns) {
        auto acl = UrlPattern::compile(c.pattern);
        ASSERT_FALSE(acl.ok()) << c.pattern;
        EXPECT_NE(acl.error().message.find(c.message_part), std::string::npos)
            << c.pattern << ": " << acl.error().message;
        EXPECT_FALSE(UrlPattern::compile_standard(c.pattern).ok()) << c.pattern;
    }
}

TEST(UrlPattern, RegularExpressionsThatSpellWildcardsAreAccepted) {
    auto full = UrlPattern::compile("https://example.com/(.*)");
    ASSERT_TRUE(full.ok()) << full.error().message;
    EXPECT_EQ(full->pathname(), "/*");
    auto segment = UrlPattern::compile("https://example.com/:x([^\\/]+?)");
    ASSERT_TRUE(segment.ok()) << segment.error().message;
    EXPECT_EQ(segment->pathname(), "/:x");
    EXPECT_TRUE(segment->matches(std::string_view("https://example.com/a")));
    EXPECT_FALSE(segment->matches(std::string_view("https://example.com/a/b")));
}

TEST(UrlPattern, UnparsableUrlDoesNotMatch) {
    auto pattern = UrlPattern::compile("https://*.kovelconnect.com");
    ASSERT_TRUE(pattern.ok());
    EXPECT_FALSE(pattern->matches(std::string_view("not a url")));
    EXPECT_FALSE(pattern->matches(std::string_view("https://app.kovelconnect.com:99999/")));
}

TEST(UrlPattern, DefaultConstructedPatternMatchesNothing) {
    auto url = Url::parse("https://kovelconnect.com/");
    ASSERT_TRUE(url.ok());
    const UrlPattern pattern;
    EXPECT_FALSE(pattern.matches(url.value()));
    // A default component is the empty pattern: it matches the empty string only.
    const UrlPatternComponent empty;
    EXPECT_TRUE(empty.matches(""));
    EXPECT_FALSE(empty.matches("x"));
}

TEST(UrlPatternComponent, PartsOfTheSubdomainPattern) {
    auto pattern = UrlPattern::compile("https://*.kovelconnect.com");
    ASSERT_TRUE(pattern.ok());
    const auto& parts = pattern->component(UrlPattern::Component::hostname).parts();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].type, UrlPatternComponent::PartType::full_wildcard);
    EXPECT_EQ(parts[0].name, "0");
    EXPECT_EQ(parts[1].type, UrlPatternComponent::PartType::fixed_text);
    EXPECT_EQ(parts[1].value, ".kovelconnect.com");
}

TEST(UrlPattern, HostileInputDoesNotCrashOrHang) {
    // Many wildcards against a long text: the matcher tracks sets of positions, so this is fast.
    std::string pattern = "https://example.com/";
    for (int i = 0; i < 30; ++i)
        pattern += "*a";
    pattern += "b";
    auto compiled = UrlPattern::compile(pattern);
    ASSERT_TRUE(compiled.ok()) << compiled.error().message;
    EXPECT_FALSE(compiled->matches(std::string_view("https://example.com/" + std::string(2000, 'a'))));
    auto groups = UrlPattern::compile("https://example.com/x{/:a}*{/:b}*{/:c}+");
    ASSERT_TRUE(groups.ok()) << groups.error().message;
    EXPECT_TRUE(groups->matches(std::string_view("https://example.com/x/" + std::string(500, 'x') + "/y/z")));
    EXPECT_FALSE(UrlPattern::compile(std::string(5000, '{')).ok());
    EXPECT_FALSE(UrlPattern::compile(std::string(5000, '(')).ok());
    EXPECT_FALSE(UrlPattern::compile("https://" + std::string(5000, ':')).ok());
    std::string all_bytes;
    for (int i = 1; i < 128; ++i)
        all_bytes.push_back(static_cast<char>(i));
    (void)UrlPattern::compile(all_bytes);
    (void)UrlPattern::compile("https://" + all_bytes);
    (void)UrlPattern::compile("https://x/" + all_bytes);
}

} // namespace
} // namespace kovel
