/*
 * Checks proxy selection in two halves that meet in InternetProxySettings. One test feeds
 * hand-built settings with a scheme and host to internet_proxy_for and compares the proxy URL, or
 * its absence, with a table. The other writes registry values and checks what
 * read_internet_proxy_settings makes of them. The first needs no registry state; the second
 * changes the ProxyEnable, ProxyServer and ProxyOverride values, so its steps depend on their
 * order.
 */
#include "common/internet_proxy.hpp"
#include "platform/win32/internet_settings.hpp"
#include "registry_helpers.hpp"

#include <gtest/gtest.h>

namespace kovel {
namespace {

TEST(InternetProxy, ServerAndBypassListsDecideEachRequest) {
    struct Case {
        InternetProxySettings settings;
        const char* scheme;
        const char* host;
        std::optional<std::string> expected;
    };
    // An empty optional means no proxy, which is distinct from an empty string: the "http=" row
    // must yield no value at all.
    const std::optional<std::string> direct;
    for (const auto& c : std::vector<Case>{
             {{false, "proxy:8080", ""}, "http", "example.com", direct}, // switched off
             {{true, "", ""}, "http", "example.com", direct},
             {{true, "proxy:8080", ""}, "http", "example.com", "http://proxy:8080"},
             {{true, "proxy:8080", ""}, "https", "example.com", "http://proxy:8080"},
             {{true, "http=hp:80;https=sp:443", ""}, "http", "example.com", "http://hp:80"},
             {{true, "http=hp:80;https=sp:443", ""}, "https", "example.com", "http://sp:443"},
             {{true, "http=hp:80", ""}, "https", "example.com", direct}, // no entry for https
             {{true, " HTTP=hp:80   https=sp:1 ", ""}, "https", "example.com", "http://sp:1"},
             {{true, "https=https://sp:443", ""}, "https", "example.com", "https://sp:443"},
             {{true, "http=;https=sp:1", ""}, "http", "example.com", direct}, // empty entry
             {{true, "socks=sk:1080", ""}, "http", "example.com", "socks4://sk:1080"},
             {{true, "http=hp:80;socks=sk:1080", ""}, "https", "example.com", "socks4://sk:1080"},
             {{true, "http=hp:80;socks=sk:1080", ""}, "http", "example.com", "http://hp:80"},
             {{true, "proxy:8080", "<local>"}, "http", "intranet", direct},
             {{true, "proxy:8080", "<local>"}, "http", "example.com", "http://proxy:8080"},
             {{true, "proxy:8080", "*.corp.example;10.*"}, "https", "a.corp.example", direct},
             {{true, "proxy:8080", "*.corp.example;10.*"}, "https", "corp.example", "http://proxy:8080"},
             {{true, "proxy:8080", "*.corp.example;10.*"}, "https", "10.1.2.3", direct},
             {{true, "proxy:8080", "*.corp.example;10.*"}, "https", "110.1.2.3", "http://proxy:8080"},
             {{true, "proxy:8080", "example.com"}, "https", "EXAMPLE.com", direct},
             {{true, "proxy:8080", "example.com"}, "https", "api.example.com", "http://proxy:8080"},
             {{true, "proxy:8080", "a.test, b.test"}, "https", "b.test", direct},
             {{true, "proxy:8080", "*"}, "https", "anything.test", direct},
         }) {
        // The message identifies the failing row, since EXPECT_EQ lets the loop go on. It omits
        // the enabled flag, so the first and third rows print the same text and differ only in the
        // expected value.
        EXPECT_EQ(internet_proxy_for(c.settings, c.scheme, c.host), c.expected)
            << c.settings.server << " | " << c.settings.bypass << " | " << c.scheme << "://" << c.host;
    }
}

TEST(InternetProxy, SettingsAreReadFromTheUsersInternetSettings) {
    using win32::testing::delete_value;
    using win32::testing::string_data;
    using win32::testing::write_value;
    constexpr const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    // Values left from earlier would hide the defaults checked next.
    for (const wchar_t* name : {L"ProxyEnable", L"ProxyServer", L"ProxyOverride"})
        delete_value(key, name);
    auto unset = platform::win32::read_internet_proxy_settings();
    EXPECT_FALSE(unset.enabled);
    EXPECT_EQ(unset.server, "");
    EXPECT_EQ(unset.bypass, "");

    // REG_DWORD data is little-endian, so these bytes are the number 1.
    write_value(key, L"ProxyEnable", REG_DWORD, {1, 0, 0, 0});
    write_value(key, L"ProxyServer", REG_SZ, string_data(L"http=hp:80;https=sp:443"));
    write_value(key, L"ProxyOverride", REG_SZ, string_data(L"*.corp.example;<local>"));
    // Both lists must come back unsplit, separators and <local> included; splitting them is left
    // to internet_proxy_for.
    auto set = platform::win32::read_internet_proxy_settings();
    EXPECT_TRUE(set.enabled);
    EXPECT_EQ(set.server, "http=hp:80;https=sp:443");
    EXPECT_EQ(set.bypass, "*.corp.example;<local>");

    write_value(key, L"ProxyEnable", REG_DWORD, {0, 0, 0, 0});
    EXPECT_FALSE(platform::win32::read_internet_proxy_settings().enabled);
    // Text "1" must not count as enabled, even with a server still configured.
    write_value(key, L"ProxyEnable", REG_SZ, string_data(L"1")); // wrong type
    EXPECT_FALSE(platform::win32::read_internet_proxy_settings().enabled);

    // The EXPECT checks above don't end the test on failure, so this cleanup still runs.
    for (const wchar_t* name : {L"ProxyEnable", L"ProxyServer", L"ProxyOverride"})
        delete_value(key, name);
}

} // namespace
} // namespace kovel
