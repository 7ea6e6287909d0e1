#include "common/url.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace kovel {
namespace {

// Expected values follow the WHATWG URL Standard (cross-checked against Node's WHATWG URL).
struct ParseCase {
    const char* input;
    const char* href;
    const char* origin;
    const char* scheme;
    const char* username;
    const char* password;
    const char* host;
    std::optional<std::uint16_t> port;
    const char* path;
    const char* query;    // nullptr: no query
    const char* fragment; // nullptr: no fragment
};

constexpr auto kNone = std::nullopt;

const ParseCase kParseCases[] = {
    // The origins and addresses the access check sees.
    {"https://kovelconnect.com", "https://kovelconnect.com/", "https://kovelconnect.com", "https", "", "",
     "kovelconnect.com", kNone, "/", nullptr, nullptr},
    {"https://a.b.kovelconnect.com:443/x?y#z", "https://a.b.kovelconnect.com/x?y#z",
     "https://a.b.kovelconnect.com", "https", "", "", "a.b.kovelconnect.com", kNone, "/x", "y", "z"},
    {"http://localhost:5173", "http://localhost:5173/", "http://localhost:5173", "http", "", "", "localhost",
     5173, "/", nullptr, nullptr},
    {"http://192.168.1.50:5173/", "http://192.168.1.50:5173/", "http://192.168.1.50:5173", "http", "", "",
     "192.168.1.50", 5173, "/", nullptr, nullptr},
    {"kovel://localhost/index.html", "kovel://localhost/index.html", "null", "kovel", "", "", "localhost",
     kNone, "/index.html", nullptr, nullptr},
    {"ipc://localhost/plugin%3Aapp%7Cversion", "ipc://localhost/plugin%3Aapp%7Cversion", "null", "ipc", "",
     "", "localhost", kNone, "/plugin%3Aapp%7Cversion", nullptr, nullptr},
    {"https://app.kovelconnect.com/", "https://app.kovelconnect.com/", "https://app.kovelconnect.com",
     "https", "", "", "app.kovelconnect.com", kNone, "/", nullptr, nullptr},
    {"https://releases.kovelconnect.com/desktop/latest.json",
     "https://releases.kovelconnect.com/desktop/latest.json", "https://releases.kovelconnect.com", "https",
     "", "", "releases.kovelconnect.com", kNone, "/desktop/latest.json", nullptr, nullptr},
    // Upper case: scheme and special hosts are lower-cased; paths and opaque hosts are not.
    {"HTTPS://KovelConnect.COM/Path", "https://kovelconnect.com/Path", "https://kovelconnect.com", "https",
     "", "", "kovelconnect.com", kNone, "/Path", nullptr, nullptr},
    {"KOVEL://LocalHost/X", "kovel://LocalHost/X", "null", "kovel", "", "", "LocalHost", kNone, "/X", nullptr,
     nullptr},
    {"HTTP://LOCALHOST:5173/", "http://localhost:5173/", "http://localhost:5173", "http", "", "", "localhost",
     5173, "/", nullptr, nullptr},
    // Default ports are dropped, other ports kept.
    {"http://x:80/", "http://x/", "http://x", "http", "", "", "x", kNone, "/", nullptr, nullptr},
    {"http://x:443/", "http://x:443/", "http://x:443", "http", "", "", "x", 443, "/", nullptr, nullptr},
    {"ws://x:80/", "ws://x/", "ws://x", "ws", "", "", "x", kNone, "/", nullptr, nullptr},
    {"wss://x:443/", "wss://x/", "wss://x", "wss", "", "", "x", kNone, "/", nullptr, nullptr},
    {"ftp://x:21/", "ftp://x/", "ftp://x", "ftp", "", "", "x", kNone, "/", nullptr, nullptr},
    {"http://x:00080/", "http://x/", "http://x", "http", "", "", "x", kNone, "/", nullptr, nullptr},
    {"http://x:/", "http://x/", "http://x", "http", "", "", "x", kNone, "/", nullptr, nullptr},
    {"http://x:0/", "http://x:0/", "http://x:0", "http", "", "", "x", 0, "/", nullptr, nullptr},
    {"http://x:65535", "http://x:65535/", "http://x:65535", "http", "", "", "x", 65535, "/", nullptr,
     nullptr},
    {"foo://x:80/", "foo://x:80/", "null", "foo", "", "", "x", 80, "/", nullptr, nullptr},
    // User name and password.
    {"https://user:pass@kovelconnect.com/", "https://user:pass@kovelconnect.com/", "https://kovelconnect.com",
     "https", "user", "pass", "kovelconnect.com", kNone, "/", nullptr, nullptr},
    {"https://kovelconnect.com@evil.net/", "https://kovelconnect.com@evil.net/", "https://evil.net", "https",
     "kovelconnect.com", "", "evil.net", kNone, "/", nullptr, nullptr},
    {"http://a@b@c/", "http://a%40b@c/", "http://c", "http", "a%40b", "", "c", kNone, "/", nullptr, nullptr},
    {"http://user:pa:ss@host/", "http://user:pa%3Ass@host/", "http://host", "http", "user", "pa%3Ass", "host",
     kNone, "/", nullptr, nullptr},
    {"http://u s:p^w@host/", "http://u%20s:p%5Ew@host/", "http://host", "http", "u%20s", "p%5Ew", "host",
     kNone, "/", nullptr, nullptr},
    {"http://:@host/", "http://host/", "http://host", "http", "", "", "host", kNone, "/", nullptr, nullptr},
    // Paths: dot segments, percent-encoding (path encode set), backslashes in special URLs.
    {"http://x/a/./b/../c", "http://x/a/c", "http://x", "http", "", "", "x", kNone, "/a/c", nullptr, nullptr},
    {"http://x/a/%2e/b/%2E%2e/c", "http://x/a/c", "http://x", "http", "", "", "x", kNone, "/a/c", nullptr,
     nullptr},
    {"http://x/a/..", "http://x/", "http://x", "http", "", "", "x", kNone, "/", nullptr, nullptr},
    {"http://x/../../a", "http://x/a", "http://x", "http", "", "", "x", kNone, "/a", nullptr, nullptr},
    {"http://x/a\\b\\..\\c", "http://x/a/c", "http://x", "http", "", "", "x", kNone, "/a/c", nullptr,
     nullptr},
    {"foo://x/a\\b\\..\\c", "foo://x/a\\b\\..\\c", "null", "foo", "", "", "x", kNone, "/a\\b\\..\\c", nullptr,
     nullptr},
    {"foo://x/a/../b", "foo://x/b", "null", "foo", "", "", "x", kNone, "/b", nullptr, nullptr},
    {"http://x/a b?c d#e f", "http://x/a%20b?c%20d#e%20f", "http://x", "http", "", "", "x", kNone, "/a%20b",
     "c%20d", "e%20f"},
    {"http://x/<>\"`{}|^", "http://x/%3C%3E%22%60%7B%7D|%5E", "http://x", "http", "", "", "x", kNone,
     "/%3C%3E%22%60%7B%7D|%5E", nullptr, nullptr},
    {"http://x/%zz%41", "http://x/%zz%41", "http://x", "http", "", "", "x", kNone, "/%zz%41", nullptr,
     nullptr},
    {"http://x/\xC3\xA9?\xC3\xA9#\xC3\xA9", "http://x/%C3%A9?%C3%A9#%C3%A9", "http://x", "http", "", "", "x",
     kNone, "/%C3%A9", "%C3%A9", "%C3%A9"},
    // Query and fragment encode sets; "'" only in the query of special URLs.
    {"http://x/?'<>\"` #`", "http://x/?%27%3C%3E%22`%20#%60", "http://x", "http", "", "", "x", kNone, "/",
     "%27%3C%3E%22`%20", "%60"},
    {"foo://x/?'", "foo://x/?'", "null", "foo", "", "", "x", kNone, "/", "'", nullptr},
    {"http://x?", "http://x/?", "http://x", "http", "", "", "x", kNone, "/", "", nullptr},
    {"http://x#", "http://x/#", "http://x", "http", "", "", "x", kNone, "/", nullptr, ""},
    {"http://x/a?b#c#d", "http://x/a?b#c#d", "http://x", "http", "", "", "x", kNone, "/a", "b", "c#d"},
    // Leading/trailing C0 controls and spaces are stripped; tabs and newlines removed anywhere.
    {"  \t http://x/ \n ", "http://x/", "http://x", "http", "", "", "x", kNone, "/", nullptr, nullptr},
    {"\x01http://x/\x1F", "http://x/", "http://x", "http", "", "", "x", kNone, "/", nullptr, nullptr},
    {"ht\ntp://x/a\tb\r", "http://x/ab", "http://x", "http", "", "", "x", kNone, "/ab", nullptr, nullptr},
    // Slashes after a special scheme are optional and may be backslashes.
    {"http:x", "http://x/", "http://x", "http", "", "", "x", kNone, "/", nullptr, nullptr},
    {"https:////x", "https://x/", "https://x", "https", "", "", "x", kNone, "/", nullptr, nullptr},
    {"http:\\\\x\\y", "http://x/y", "http://x", "http", "", "", "x", kNone, "/y", nullptr, nullptr},
    // IPv4 in all the number forms the standard knows.
    {"http://127.1/", "http://127.0.0.1/", "http://127.0.0.1", "http", "", "", "127.0.0.1", kNone, "/",
     nullptr, nullptr},
    {"http://0x7f.1/", "http://127.0.0.1/", "http://127.0.0.1", "http", "", "", "127.0.0.1", kNone, "/",
     nullptr, nullptr},
    {"http://0300.0250.1.062:5173/", "http://192.168.1.50:5173/", "http://192.168.1.50:5173", "http", "", "",
     "192.168.1.50", 5173, "/", nullptr, nullptr},
    {"http://3232235826:5173/", "http://192.168.1.50:5173/", "http://192.168.1.50:5173", "http", "", "",
     "192.168.1.50", 5173, "/", nullptr, nullptr},
    {"http://4294967295/", "http://255.255.255.255/", "http://255.255.255.255", "http", "", "",
     "255.255.255.255", kNone, "/", nullptr, nullptr},
    {"http://0x/", "http://0.0.0.0/", "http://0.0.0.0", "http", "", "", "0.0.0.0", kNone, "/", nullptr,
     nullptr},
    {"http://1.2.3.4./", "http://1.2.3.4/", "http://1.2.3.4", "http", "", "", "1.2.3.4", kNone, "/", nullptr,
     nullptr},
    {"http://%30x7f.1/", "http://127.0.0.1/", "http://127.0.0.1", "http", "", "", "127.0.0.1", kNone, "/",
     nullptr, nullptr},
    {"foo://0x7f.1/", "foo://0x7f.1/", "null", "foo", "", "", "0x7f.1", kNone, "/", nullptr, nullptr},
    // IPv6, bracketed, serialized in the canonical compressed form.
    {"http://[::1]:8080/", "http://[::1]:8080/", "http://[::1]:8080", "http", "", "", "[::1]", 8080, "/",
     nullptr, nullptr},
    {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/", "http://[::1]", "http", "", "", "[::1]", kNone, "/",
     nullptr, nullptr},
    {"http://[1:0:0:2::3:0]/", "http://[1::2:0:0:3:0]/", "http://[1::2:0:0:3:0]", "http", "", "",
     "[1::2:0:0:3:0]", kNone, "/", nullptr, nullptr},
    {"http://[::1.2.3.4]/", "http://[::102:304]/", "http://[::102:304]", "http", "", "", "[::102:304]", kNone,
     "/", nullptr, nullptr},
    {"http://[FFFF::ABCD]/", "http://[ffff::abcd]/", "http://[ffff::abcd]", "http", "", "", "[ffff::abcd]",
     kNone, "/", nullptr, nullptr},
    {"foo://[::1]:80/", "foo://[::1]:80/", "null", "foo", "", "", "[::1]", 80, "/", nullptr, nullptr},
    // Hosts are percent-decoded for special schemes, kept encoded for others.
    {"http://ex%41mple.com/", "http://example.com/", "http://example.com", "http", "", "", "example.com",
     kNone, "/", nullptr, nullptr},
    {"foo://ex%41mple/", "foo://ex%41mple/", "null", "foo", "", "", "ex%41mple", kNone, "/", nullptr,
     nullptr},
    {"sc://\xC3\xB1/", "sc://%C3%B1/", "null", "sc", "", "", "%C3%B1", kNone, "/", nullptr, nullptr},
    // Non-special URLs: empty host, no host, opaque paths.
    {"foo:///x", "foo:///x", "null", "foo", "", "", "", kNone, "/x", nullptr, nullptr},
    {"foo:/x", "foo:/x", "null", "foo", "", "", "", kNone, "/x", nullptr, nullptr},
    {"foo:/.//p", "foo:/.//p", "null", "foo", "", "", "", kNone, "//p", nullptr, nullptr},
    {"mailto:user@example.com", "mailto:user@example.com", "null", "mailto", "", "", "", kNone,
     "user@example.com", nullptr, nullptr},
    {"data:text/plain,a b", "data:text/plain,a b", "null", "data", "", "", "", kNone, "text/plain,a b",
     nullptr, nullptr},
    {"sc:a b ?q", "sc:a b%20?q", "null", "sc", "", "", "", kNone, "a b%20", "q", nullptr},
    {"localhost:5173", "localhost:5173", "null", "localhost", "", "", "", kNone, "5173", nullptr, nullptr},
    // file URLs.
    {"file:///C|/demo", "file:///C:/demo", "null", "file", "", "", "", kNone, "/C:/demo", nullptr, nullptr},
    {"file://localhost/etc/hosts", "file:///etc/hosts", "null", "file", "", "", "", kNone, "/etc/hosts",
     nullptr, nullptr},
    {"file://Server/share", "file://server/share", "null", "file", "", "", "server", kNone, "/share", nullptr,
     nullptr},
    {"file:///C:/../..", "file:///C:/", "null", "file", "", "", "", kNone, "/C:/", nullptr, nullptr},
    // blob URLs take the origin of the URL they wrap.
    {"blob:https://kovelconnect.com/d0360e2f", "blob:https://kovelconnect.com/d0360e2f",
     "https://kovelconnect.com", "blob", "", "", "", kNone, "https://kovelconnect.com/d0360e2f", nullptr,
     nullptr},
};

class UrlParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(UrlParseTest, ParsesLikeBrowsers) {
    const ParseCase& c = GetParam();
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url.ok()) << url.error().message;
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->origin(), c.origin);
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->username(), c.username);
    EXPECT_EQ(url->password(), c.password);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->query(), c.query ? std::optional<std::string>(c.query) : std::nullopt);
    EXPECT_EQ(url->fragment(), c.fragment ? std::optional<std::string>(c.fragment) : std::nullopt);
}

TEST_P(UrlParseTest, SerializationIsIdempotent) {
    auto url = Url::parse(GetParam().input);
    ASSERT_TRUE(url.ok());
    auto again = Url::parse(url->href());
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(again->href(), url->href());
    EXPECT_EQ(again.value(), url.value());
}

INSTANTIATE_TEST_SUITE_P(Table, UrlParseTest, testing::ValuesIn(kParseCases));

struct ErrorCase {
    const char* input;
    const char* message;
};

const ErrorCase kErrorCases[] = {
    // Relative references: no scheme.
    {"", "relative URL without a base"},
    {"   ", "relative URL without a base"},
    {"relative/path", "relative URL without a base"},
    {"/absolute/path", "relative URL without a base"},
    {"//host/x", "relative URL without a base"},
    {"?q", "relative URL without a base"},
    {"#f", "relative URL without a base"},
    {"kovelconnect.com", "relative URL without a base"},
    {"1http://x/", "relative URL without a base"},
    {"http", "relative URL without a base"},
    // Ports.
    {"http://x:65536/", "invalid port number"},
    {"http://x:99999999999999999999/", "invalid port number"},
    {"http://x:8a/", "invalid port number"},
    {"http://x:-1/", "invalid port number"},
    {"http://x:80:80/", "invalid port number"},
    {"foo://x:65536/", "invalid port number"},
    {"https://kovelconnect.com:443x", "invalid port number"},
    // IPv4: a host that ends in a number must be a valid IPv4 address.
    {"http://1.2.3.4.5/", "invalid IPv4 address"},
    {"http://1.2.3.08/", "invalid IPv4 address"},
    {"http://256.1.1.1/", "invalid IPv4 address"},
    {"http://1.2.3.256/5", "invalid IPv4 address"},
    {"http://4294967296/", "invalid IPv4 address"},
    {"http://0x100000000/", "invalid IPv4 address"},
    {"http://192.168.1.500:5173/", "invalid IPv4 address"},
    {"http://example.255/", "invalid IPv4 address"},
    {"http://foo.09/", "invalid IPv4 address"},
    // IPv6.
    {"http://[::1/", "invalid IPv6 address"},
    {"http://[1::1::1]/", "invalid IPv6 address"},
    {"http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
    {"http://[1:2:3]/", "invalid IPv6 address"},
    {"http://[:1]/", "invalid IPv6 address"},
    {"http://[www.example.com]/", "invalid IPv6 address"},
    {"http://[ffff::127.0.0.4000]/", "invalid IPv6 address"},
    {"foo://[x]/", "invalid IPv6 address"},
    // Hosts.
    {"http://ex ample.com/", "invalid domain character"},
    {"http://exa%23mple.com/", "invalid domain character"},
    {"http://a%00b/", "invalid domain character"},
    {"http://a^b/", "invalid domain character"},
    {"http://a|b/", "invalid domain character"},
    {"http://%/", "invalid domain character"},
    {"foo://ex ample/", "invalid host character"},
    {"foo://a^b/", "invalid host character"},
    {"http://", "empty host"},
    {"http:///", "empty host"},
    {"https://:443", "empty host"},
    {"http://user@/", "empty host"},
    {"http://user:pass@", "empty host"},
    {"foo://user@/", "empty host"},
    {"foo://:80/", "empty host"},
    // Internationalised domain names are refused, not converted to Punycode.
    {"https://\xC3\xB1.example/", "internationalized domain names are not supported"},
    {"https://%C3%B1.example/", "internationalized domain names are not supported"},
    {"https://xn--nxasmq6b.com/", "internationalized domain names are not supported"},
    // Input that is not UTF-8.
    {"http://x/\xFF", "URL is not valid UTF-8"},
    {"http://x/\xC3", "URL is not valid UTF-8"},
    {"http://x/\xED\xA0\x80", "URL is not valid UTF-8"},
};

class UrlErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(UrlErrorTest, RefusesWithAClearMessage) {
    auto url = Url::parse(GetParam().input);
    ASSERT_FALSE(url.ok()) << "parsed as " << url->href();
    EXPECT_EQ(url.error().message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Table, UrlErrorTest, testing::ValuesIn(kErrorCases));

TEST(Url, HostKinds) {
    struct {
        const char* input;
        Url::HostKind kind;
    } const cases[] = {
        {"https://kovelconnect.com/", Url::HostKind::domain},
        {"http://192.168.1.50:5173/", Url::HostKind::ipv4},
        {"http://[::1]/", Url::HostKind::ipv6},
        {"kovel://localhost/", Url::HostKind::opaque},
        {"foo:///x", Url::HostKind::empty},
        {"file:///etc", Url::HostKind::empty},
        {"mailto:x", Url::HostKind::none},
        {"foo:/x", Url::HostKind::none},
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.input);
        ASSERT_TRUE(url.ok()) << c.input;
        EXPECT_EQ(url->host_kind(), c.kind) << c.input;
        EXPECT_EQ(url->has_host(), c.kind != Url::HostKind::none) << c.input;
    }
}

TEST(Url, OpaquePathAndSpecialness) {
    auto mail = Url::parse("mailto:user@example.com");
    ASSERT_TRUE(mail.ok());
    EXPECT_TRUE(mail->has_opaque_path());
    EXPECT_FALSE(mail->is_special());
    auto web = Url::parse("https://kovelconnect.com/");
    ASSERT_TRUE(web.ok());
    EXPECT_FALSE(web->has_opaque_path());
    EXPECT_TRUE(web->is_special());
    auto local = Url::parse("kovel://localhost/index.html");
    ASSERT_TRUE(local.ok());
    EXPECT_FALSE(local->has_opaque_path());
    EXPECT_FALSE(local->is_special());
}

TEST(Url, SchemesAndDefaultPorts) {
    for (const char* scheme : {"http", "https", "ws", "wss", "ftp", "file"})
        EXPECT_TRUE(is_special_scheme(scheme)) << scheme;
    for (const char* scheme : {"kovel", "ipc", "HTTP", "data", ""})
        EXPECT_FALSE(is_special_scheme(scheme)) << scheme;
    EXPECT_EQ(default_port("http"), 80);
    EXPECT_EQ(default_port("ws"), 80);
    EXPECT_EQ(default_port("https"), 443);
    EXPECT_EQ(default_port("wss"), 443);
    EXPECT_EQ(default_port("ftp"), 21);
    EXPECT_EQ(default_port("file"), std::nullopt);
    EXPECT_EQ(default_port("kovel"), std::nullopt);
}

TEST(Url, Equality) {
    auto a = Url::parse("HTTPS://KovelConnect.com:443/a/../b");
    auto b = Url::parse("https://kovelconnect.com/b");
    auto c = Url::parse("https://kovelconnect.com/b?");
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    EXPECT_EQ(a.value(), b.value());
    EXPECT_NE(b.value(), c.value());
}

TEST(UrlDetail, PercentEncodeSets) {
    using url_detail::EncodeSet;
    using url_detail::percent_encode;
    EXPECT_EQ(percent_encode("a b\"#<>?`{}^'", EncodeSet::c0_control), "a b\"#<>?`{}^'");
    EXPECT_EQ(percent_encode("a b\"#<>?`{}^'", EncodeSet::fragment), "a%20b%22#%3C%3E?%60{}^'");
    EXPECT_EQ(percent_encode("a b\"#<>?`{}^'", EncodeSet::query), "a%20b%22%23%3C%3E?`{}^'");
    EXPECT_EQ(percent_encode("a b\"#<>?`{}^'", EncodeSet::special_query), "a%20b%22%23%3C%3E?`{}^%27");
    EXPECT_EQ(percent_encode("a b\"#<>?`{}^'", EncodeSet::path), "a%20b%22%23%3C%3E%3F%60%7B%7D%5E'");
    EXPECT_EQ(percent_encode("/:;=@[\\]|", EncodeSet::userinfo), "%2F%3A%3B%3D%40%5B%5C%5D%7C");
    EXPECT_EQ(percent_encode("$%&+,", EncodeSet::component), "%24%25%26%2B%2C");
    EXPECT_EQ(percent_encode("\x7F\xC3\xA9\x01", EncodeSet::c0_control), "%7F%C3%A9%01");
}

TEST(UrlDetail, HostParser) {
    EXPECT_EQ(url_detail::parse_host("Example.COM", false).value(), "example.com");
    EXPECT_EQ(url_detail::parse_host("0xC0.168.1.50", false).value(), "192.168.1.50");
    EXPECT_EQ(url_detail::parse_host("Example.COM", true).value(), "Example.COM");
    EXPECT_EQ(url_detail::parse_host("[0::1]", true).value(), "[::1]");
    EXPECT_FALSE(url_detail::parse_host("a b", false).ok());
}

TEST(UrlDetail, CanonicalizePath) {
    EXPECT_EQ(url_detail::canonicalize_path("/a/./b/../c d?#", true), "/a/c%20d%3F%23");
    EXPECT_EQ(url_detail::canonicalize_path("/a\\b", true), "/a/b");
    EXPECT_EQ(url_detail::canonicalize_path("/a\\b", false), "/a\\b");
    EXPECT_EQ(url_detail::canonicalize_path("/..", true), "/");
}

TEST(Url, HostileInputDoesNotCrash) {
    // Long and odd inputs are parsed or refused, never crash.
    const std::string long_host = "http://" + std::string(100000, 'a') + "/";
    EXPECT_TRUE(Url::parse(long_host).ok());
    EXPECT_TRUE(Url::parse("http://x/" + std::string(100000, '.') + "/").ok());
    EXPECT_TRUE(Url::parse("foo:" + std::string(10000, '/')).ok());
    EXPECT_FALSE(Url::parse("http://" + std::string(1000, '@')).ok());
    EXPECT_FALSE(Url::parse("http://[" + std::string(1000, ':') + "]").ok());
    EXPECT_FALSE(Url::parse(std::string("http://x\0y/", 11)).ok());
    std::string all_bytes;
    for (int i = 1; i < 128; ++i)
        all_bytes.push_back(static_cast<char>(i));
    (void)Url::parse("http://x/" + all_bytes);
    (void)Url::parse("foo:" + all_bytes);
    (void)Url::parse(all_bytes);
}

} // namespace
} // namespace kovel
