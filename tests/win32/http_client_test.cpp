// The WinHTTP client against the loopback servers that scripts/win32-tests starts (the updater tests'
// server: KOVEL_TEST_HTTP_PORT over http, KOVEL_TEST_HTTPS_PORT over https with a certificate that no
// one trusts, both reading their routes from KOVEL_TEST_HTTP_ROUTES). That server is also a plain-http
// proxy that records the requests it forwards.

#include "http/http_client.hpp"
#include "tests/win32/registry_helpers.hpp"
#include "tests/win32/test_support.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <winsock2.h>

namespace kovel {
namespace {

using json = nlohmann::json;
using win32::testing::required_environment;

constexpr const wchar_t* kInternetSettings =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

void clear_internet_settings() {
    for (const wchar_t* name : {L"ProxyEnable", L"ProxyServer", L"ProxyOverride"})
        win32::testing::delete_value(kInternetSettings, name);
}

class HttpClient : public ::testing::Test {
protected:
    void SetUp() override {
        const json routes = {
            {"/big", {{"body", big_body()}, {"headers", {{"X-Kind", "big"}}}}},
            {"/small", {{"body", "hello"}}},
            {"/slow", {{"delay", 2}, {"body", "late"}}},
            {"/cut-short", {{"body", "only part"}, {"truncated", true}}},
        };
        std::ofstream(required_environment("KOVEL_TEST_HTTP_ROUTES"), std::ios::binary) << routes.dump();
        clear_internet_settings();
        take_requests();
    }
    void TearDown() override { clear_internet_settings(); }

    static std::string port() { return required_environment("KOVEL_TEST_HTTP_PORT"); }
    static const std::string& big_body() {
        static const std::string body = [] {
            std::string text(3 << 20, 'x');
            for (size_t i = 0; i < text.size(); i += 4096)
                text[i] = static_cast<char>('a' + (i / 4096) % 26);
            return text;
        }();
        return body;
    }
    // WinHTTP keeps only the first of several lines with one name: the client joins them.
    static HttpHeaders repeated_header_lines() { return {{"X-Two", "1, 2"}}; }

    static std::string url(const std::string& path, const char* scheme = "http") {
        return std::string(scheme) + "://127.0.0.1:" +
               required_environment(std::string(scheme) == "https" ? "KOVEL_TEST_HTTPS_PORT"
                                                                   : "KOVEL_TEST_HTTP_PORT") +
               path;
    }
    // The requests the plain-http server received since the last call: [{path, proxied, host, headers}].
    static json take_requests() {
        HttpGetRequest request;
        request.url = url("/_requests");
        request.proxy = ""; // never through the proxy of a test's Internet Settings
        std::string body;
        auto head = http_get(
            request, {.on_head = {}, .on_piece = [&](std::span<const std::uint8_t> piece) -> Result<void> {
                          body.append(piece.begin(), piece.end());
                          return {};
                      }});
        if (!head)
            throw std::runtime_error(head.error().message);
        return json::parse(body);
    }
};

// A loopback server that accepts connections and never answers.
class SilentServer {
public:
    SilentServer() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(socket_, 16), 0);
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() {
        ::closesocket(socket_);
        ::WSACleanup();
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    SOCKET socket_ = INVALID_SOCKET;
    int port_ = 0;
};

// Wine's secure channel fails even with the certificate trusted (WinHTTP error 12157), so this shows only
// that nothing comes from a server whose certificate no one trusts, not that the check refused it.
} // namespace
} // namespace kovel

// The cases that hold on both sides.
#include "tests/shared/http_client_cases.hpp"

namespace kovel {
namespace {

// WinHTTP may report a connection that ended early as the end of the body.
TEST_F(HttpClient, ABodyShorterThanAnnouncedIsAnError) {
    auto cut = fetch(get(url("/cut-short")));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().message, "transfer closed with 100 bytes remaining to read");
}

TEST_F(HttpClient, NothingComesFromAnUntrustedServer) {
    auto untrusted = fetch(get(url("/small", "https")));
    ASSERT_FALSE(untrusted);
    EXPECT_TRUE(untrusted.error().message.starts_with("SSL")) << untrusted.error().message;

    // Nothing else is trusted in its place either.
    auto request = get(url("/small", "https"));
    request.root_certificates = "-----BEGIN CERTIFICATE-----";
    ASSERT_FALSE(fetch(request));
}

TEST_F(HttpClient, ProxyFromTheRequestOrTheInternetSettings) {
    using win32::testing::string_data;
    using win32::testing::write_value;
    const std::string proxy_address = "127.0.0.1:" + required_environment("KOVEL_TEST_HTTP_PORT");
    struct Case {
        const char* what;
        std::vector<std::pair<const wchar_t*, std::string>> settings; // ProxyEnable is 1 when any is given
        std::optional<std::string> given;
        std::optional<std::string> outcome; // the error, or nothing when the proxy answered
    };
    const std::string unresolved = "Could not resolve host: updates.invalid";
    const Case cases[] = {
        {"a proxy for every scheme", {{L"ProxyServer", proxy_address}}, std::nullopt, std::nullopt},
        {"the http entry",
         {{L"ProxyServer", "https=127.0.0.1:9;http=" + proxy_address}},
         std::nullopt,
         std::nullopt},
        {"only an https entry", {{L"ProxyServer", "https=" + proxy_address}}, std::nullopt, unresolved},
        {"a bypassed host",
         {{L"ProxyServer", proxy_address}, {L"ProxyOverride", "example.test;*.invalid"}},
         std::nullopt,
         unresolved},
        {"no settings: directly", {}, std::nullopt, unresolved},
        {"a given proxy wins over the settings",
         {{L"ProxyServer", "127.0.0.1:9"}},
         "http://" + proxy_address,
         std::nullopt},
        {"an empty given proxy goes directly", {{L"ProxyServer", proxy_address}}, "", unresolved},
        {"a SOCKS proxy cannot be used",
         {{L"ProxyServer", "socks=" + proxy_address}},
         std::nullopt,
         "unsupported proxy socks4://" + proxy_address + ": WinHTTP reaches plain http proxies only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear_internet_settings();
        if (!c.settings.empty())
            write_value(kInternetSettings, L"ProxyEnable", REG_DWORD, {1, 0, 0, 0});
        for (const auto& [name, value] : c.settings)
            write_value(kInternetSettings, name, REG_SZ,
                        string_data(std::wstring(value.begin(), value.end())));
        auto request = get("http://updates.invalid/small");
        request.proxy = c.given;
        auto fetched = fetch(request);
        auto requests = take_requests();
        if (c.outcome) {
            ASSERT_FALSE(fetched);
            EXPECT_EQ(fetched.error().message, *c.outcome);
            EXPECT_TRUE(requests.empty());
            continue;
        }
        ASSERT_TRUE(fetched) << fetched.error().message;
        EXPECT_EQ(fetched->body, "hello");
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_TRUE(requests[0]["proxied"].get<bool>());
        EXPECT_EQ(requests[0]["host"], "updates.invalid");
    }
}

} // namespace
} // namespace kovel
