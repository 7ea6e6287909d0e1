// The WinHTTP client against the loopback servers that scripts/win32-tests starts (the updater tests'
// server: KOVEL_TEST_HTTP_PORT over http, KOVEL_TEST_HTTPS_PORT over https with a certificate that no
// one trusts, both reading their routes from KOVEL_TEST_HTTP_ROUTES). That server is also a plain-http
// proxy that records the requests it forwards.

#include "common/http_client.hpp"
#include "tests/win32/registry_helpers.hpp"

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

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        throw std::runtime_error(std::string(name) +
                                 " is not set: run the tests through scripts/win32-tests");
    return value;
}

struct Fetched {
    HttpResponseHead head;
    std::string body;
    int pieces = 0;
};

Result<Fetched> fetch(const HttpGetRequest& request) {
    Fetched fetched;
    auto head = http_get(
        request, {.on_head = {}, .on_piece = [&](std::span<const std::uint8_t> piece) -> Result<void> {
                      fetched.body.append(piece.begin(), piece.end());
                      ++fetched.pieces;
                      return {};
                  }});
    if (!head)
        return head.error();
    fetched.head = std::move(*head);
    return fetched;
}

constexpr const wchar_t* kInternetSettings =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

void clear_internet_settings() {
    for (const wchar_t* name : {L"ProxyEnable", L"ProxyServer", L"ProxyOverride"})
        win32::testing::delete_value(kInternetSettings, name);
}

class HttpClient : public ::testing::Test {
protected:
    void SetUp() override {
        big_body_ = std::string(3 << 20, 'x');
        for (size_t i = 0; i < big_body_.size(); i += 4096)
            big_body_[i] = static_cast<char>('a' + (i / 4096) % 26);
        const json routes = {
            {"/big", {{"body", big_body_}, {"headers", {{"X-Kind", "big"}}}}},
            {"/small", {{"body", "hello"}}},
            {"/slow", {{"delay", 2}, {"body", "late"}}},
            {"/cut-short", {{"body", "only part"}, {"truncated", true}}},
        };
        std::ofstream(environment("KOVEL_TEST_HTTP_ROUTES"), std::ios::binary) << routes.dump();
        clear_internet_settings();
        take_requests();
    }
    void TearDown() override { clear_internet_settings(); }

    static std::string url(const std::string& path, const char* scheme = "http") {
        return std::string(scheme) + "://127.0.0.1:" +
               environment(std::string(scheme) == "https" ? "KOVEL_TEST_HTTPS_PORT"
                                                          : "KOVEL_TEST_HTTP_PORT") +
               path;
    }
    static HttpGetRequest get(const std::string& address) {
        HttpGetRequest request;
        request.url = address;
        request.user_agent = "kovel-test/1";
        return request;
    }

    // The requests the plain-http server received since the last call: [{path, proxied, host, headers}].
    static json take_requests() {
        auto request = get(url("/_requests"));
        request.proxy = "";
        auto fetched = fetch(request);
        if (!fetched)
            throw std::runtime_error(fetched.error().message);
        return json::parse(fetched->body);
    }

    std::string big_body_;
};

TEST_F(HttpClient, ReadsTheBodyInPiecesWithStatusAndHeaders) {
    auto request = get(url("/big"));
    request.headers = {
        {"Accept", "application/octet-stream"}, {"X-Empty", ""}, {"X-Two", "1"}, {"X-Two", "2"}};
    auto fetched = fetch(request);
    ASSERT_TRUE(fetched) << fetched.error().message;
    EXPECT_EQ(fetched->head.status, 200);
    ASSERT_TRUE(fetched->head.header("x-kind"));
    EXPECT_EQ(*fetched->head.header("x-kind"), "big");
    EXPECT_EQ(*fetched->head.header("Content-Length"), std::to_string(big_body_.size()));
    EXPECT_TRUE(fetched->body == big_body_);
    EXPECT_GT(fetched->pieces, 1);

    auto requests = take_requests();
    ASSERT_EQ(requests.size(), 1u);
    std::vector<std::pair<std::string, std::string>> sent;
    for (const auto& header : requests[0]["headers"])
        sent.emplace_back(header[0], header[1]);
    for (const std::pair<std::string, std::string> expected :
         {std::pair{"Accept", "application/octet-stream"},
          {"X-Empty", ""},
          {"X-Two", "1, 2"}, // one line: WinHTTP keeps only the first of several
          {"User-Agent", "kovel-test/1"}})
        EXPECT_NE(std::ranges::find(sent, expected), sent.end()) << expected.first;

    auto missing = fetch(get(url("/nothing-here")));
    ASSERT_TRUE(missing) << missing.error().message;
    EXPECT_EQ(missing->head.status, 404);
    EXPECT_EQ(missing->body, "not found");
}

TEST_F(HttpClient, TheReaderDecidesWhatHappensToTheBody) {
    int pieces = 0;
    auto declined = http_get(get(url("/big")), {.on_head = [](const HttpResponseHead&) { return false; },
                                                .on_piece = [&](auto) -> Result<void> {
                                                    ++pieces;
                                                    return {};
                                                }});
    ASSERT_TRUE(declined) << declined.error().message;
    EXPECT_EQ(declined->status, 200);
    EXPECT_EQ(pieces, 0);

    auto refused = http_get(get(url("/big")), {.on_head = {}, .on_piece = [&](auto) -> Result<void> {
                                                   ++pieces;
                                                   return make_error("too much");
                                               }});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "too much");
    EXPECT_EQ(pieces, 1);

    // A body shorter than announced is an error, not a smaller file.
    auto cut = fetch(get(url("/cut-short")));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().message, "transfer closed with 100 bytes remaining to read");
}

TEST_F(HttpClient, RedirectsAreFollowedUpToTenAndCredentialsStayWithTheirOrigin) {
    struct Case {
        int hops;
        std::string outcome;
    };
    for (const auto& c : {Case{1, "hello"}, Case{10, "hello"}, Case{11, "Maximum (10) redirects followed"}}) {
        auto fetched = fetch(get(url("/redirect/" + std::to_string(c.hops) + "/small")));
        EXPECT_EQ(fetched ? fetched->body : fetched.error().message, c.outcome) << c.hops;
    }
    take_requests();

    auto request = get(url("/redirect/1/small"));
    request.headers = {{"Authorization", "Bearer t"},
                       {"Cookie", "c=1"},
                       {"Proxy-Authorization", "Basic p"},
                       {"X-Other", "o"}};
    ASSERT_TRUE(fetch(request));
    auto same_origin = take_requests();
    ASSERT_EQ(same_origin.size(), 2u);
    for (const char* credential : {"Bearer t", "c=1", "Basic p"})
        EXPECT_NE(same_origin[1]["headers"].dump().find(credential), std::string::npos) << credential;

    request.url = url("/to-host/localhost/small");
    auto moved = fetch(request);
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_EQ(moved->body, "hello");
    auto other_origin = take_requests();
    ASSERT_EQ(other_origin.size(), 2u);
    EXPECT_EQ(other_origin[1]["host"], "localhost:" + environment("KOVEL_TEST_HTTP_PORT"));
    const std::string forwarded = other_origin[1]["headers"].dump();
    for (const char* credential : {"Bearer t", "c=1", "Basic p"})
        EXPECT_EQ(forwarded.find(credential), std::string::npos) << credential;
    EXPECT_NE(forwarded.find("X-Other"), std::string::npos);
}

TEST_F(HttpClient, TheTimeoutCoversTheWholeExchange) {
    struct Case {
        const char* what;
        std::string path;
        std::chrono::milliseconds limit;
    };
    const Case cases[] = {
        {"an answer that comes too late", "/slow", std::chrono::milliseconds(300)},
        // Every hop is well within the limit; together they are not.
        {"redirects that together take too long", "/redirect/5/small?delay=0.3",
         std::chrono::milliseconds(1000)},
        {"no time at all", "/small", std::chrono::milliseconds(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto request = get(url(c.path));
        request.timeout = c.limit;
        const auto started = std::chrono::steady_clock::now();
        auto fetched = fetch(request);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(fetched);
        EXPECT_EQ(fetched.error().message,
                  "Operation timed out after " + std::to_string(c.limit.count()) + " milliseconds");
        EXPECT_GE(took + std::chrono::milliseconds(20), c.limit);
        EXPECT_LT(took, c.limit + std::chrono::milliseconds(500));
    }
}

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

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/latest.json"; }

private:
    SOCKET socket_ = INVALID_SOCKET;
    int port_ = 0;
};

TEST_F(HttpClient, AStopEndsTheExchangeAtOnce) {
    SilentServer silent;
    std::stop_source stop;
    auto request = get(silent.url());
    request.stop = stop.get_token();
    auto waiting = std::async(std::launch::async, [&] { return fetch(request); });
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    const auto stopped = std::chrono::steady_clock::now();
    stop.request_stop();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(200));
    auto fetched = waiting.get();
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().message, kHttpCancelled);

    // Stopped before it starts: nothing is sent.
    auto again = get(url("/small"));
    again.stop = stop.get_token();
    auto never = fetch(again);
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error().message, kHttpCancelled);
    EXPECT_TRUE(take_requests().empty());
}

// Wine's secure channel fails even with the certificate trusted (WinHTTP error 12157), so this shows only
// that nothing comes from a server whose certificate no one trusts, not that the check refused it.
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
    const std::string proxy_address = "127.0.0.1:" + environment("KOVEL_TEST_HTTP_PORT");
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
