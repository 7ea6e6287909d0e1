#include "common/http_client.hpp"
#include "tests/unit/minisign_tool.hpp"
#include "tests/unit/services/updater_test_server.hpp"
#include "tests/unit/temp_folder.hpp"

#include <cstdlib>
#include <future>
#include <gtest/gtest.h>

namespace kovel {
namespace {

using json = nlohmann::json;

struct Fetched {
    HttpResponseHead head;
    std::string body;
    int pieces = 0;
};

Result<Fetched> fetch(HttpGetRequest request) {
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

HttpGetRequest get(std::string url) {
    HttpGetRequest request;
    request.url = std::move(url);
    request.user_agent = "kovel-test/1";
    return request;
}

class HttpClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        big_body_ = std::string(3 << 20, 'x');
        for (size_t i = 0; i < big_body_.size(); i += 4096)
            big_body_[i] = static_cast<char>('a' + (i / 4096) % 26);
        server_ = new testing::UpdaterTestServer({
            {"/big",
             {{"body", big_body_},
              {"headers", {{"X-Kind", "big"}, {"Content-Type", "application/octet-stream"}}}}},
            {"/small", {{"body", "hello"}}},
            {"/slow", {{"delay", 2}, {"body", "late"}}},
        });
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { server_->take_requests(); }
    void TearDown() override {
        for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                                 "all_proxy", "NO_PROXY", "no_proxy"})
            ::unsetenv(name);
    }

    // The headers of the one request the server received since the last call.
    static std::map<std::string, std::string> sent_headers() {
        auto requests = server_->take_requests();
        EXPECT_EQ(requests.size(), 1u);
        std::map<std::string, std::string> headers;
        for (const auto& header : requests.at(0)["headers"])
            headers[header[0]] = header[1];
        return headers;
    }

    static inline std::string big_body_;
    static inline testing::UpdaterTestServer* server_ = nullptr;
};

TEST_F(HttpClient, ReadsTheBodyInPiecesWithStatusAndHeaders) {
    auto request = get(server_->url("/big"));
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

    auto requests = server_->take_requests();
    ASSERT_EQ(requests.size(), 1u);
    std::vector<std::pair<std::string, std::string>> sent;
    for (const auto& header : requests[0]["headers"])
        sent.emplace_back(header[0], header[1]);
    for (const std::pair<std::string, std::string> expected :
         {std::pair{"Accept", "application/octet-stream"},
          {"X-Empty", ""},
          {"X-Two", "1"},
          {"X-Two", "2"},
          {"User-Agent", "kovel-test/1"}})
        EXPECT_NE(std::ranges::find(sent, expected), sent.end()) << expected.first;
}

TEST_F(HttpClient, AReaderMayDeclineTheBody) {
    int pieces = 0;
    auto head = http_get(get(server_->url("/big")),
                         {.on_head = [](const HttpResponseHead& h) { return h.status == 404; },
                          .on_piece = [&](auto) -> Result<void> {
                              ++pieces;
                              return {};
                          }});
    ASSERT_TRUE(head) << head.error().message;
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(pieces, 0);

    auto missing = fetch(get(server_->url("/nothing-here")));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->head.status, 404);
    EXPECT_EQ(missing->body, "not found");
}

TEST_F(HttpClient, RedirectsAreFollowedUpToTenAndCredentialsStayWithTheirOrigin) {
    struct Case {
        int hops;
        std::string outcome;
    };
    for (const auto& c : {Case{1, "hello"}, Case{10, "hello"}, Case{11, "Maximum (10) redirects followed"}}) {
        auto fetched = fetch(get(server_->url("/redirect/" + std::to_string(c.hops) + "/small")));
        EXPECT_EQ(fetched ? fetched->body : fetched.error().message, c.outcome) << c.hops;
    }
    server_->take_requests();

    auto request = get(server_->url("/redirect/1/small"));
    request.headers = {{"Authorization", "Bearer t"}, {"Cookie", "c=1"}, {"X-Other", "o"}};
    ASSERT_TRUE(fetch(request));
    auto same_origin = server_->take_requests();
    ASSERT_EQ(same_origin.size(), 2u);
    EXPECT_EQ(same_origin[1]["headers"].dump().find("Bearer t") != std::string::npos, true);

    request.url = server_->url("/to-host/localhost/small");
    auto moved = fetch(request);
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_EQ(moved->body, "hello");
    auto other_origin = server_->take_requests();
    ASSERT_EQ(other_origin.size(), 2u);
    EXPECT_EQ(other_origin[1]["host"], "localhost:" + std::to_string(server_->port()));
    std::string forwarded = other_origin[1]["headers"].dump();
    EXPECT_EQ(forwarded.find("Bearer t"), std::string::npos);
    EXPECT_EQ(forwarded.find("c=1"), std::string::npos);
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
        auto request = get(server_->url(c.path));
        request.timeout = c.limit;
        const auto started = std::chrono::steady_clock::now();
        auto fetched = fetch(request);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(fetched);
        // The error names the whole limit, not what was left of it for the last hop.
        EXPECT_EQ(fetched.error().message,
                  "Operation timed out after " + std::to_string(c.limit.count()) + " milliseconds");
        EXPECT_GE(took + std::chrono::milliseconds(20), c.limit);
        EXPECT_LT(took, c.limit + std::chrono::milliseconds(500));
    }
}

TEST_F(HttpClient, AStopEndsTheExchangeAtOnce) {
    testing::SilentServer silent;
    std::stop_source stop;
    auto request = get(silent.url("/latest.json"));
    request.stop = stop.get_token();
    auto waiting = std::async(std::launch::async, [&] { return fetch(request); });
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    const auto stopped = std::chrono::steady_clock::now();
    stop.request_stop();
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(200));
    auto fetched = waiting.get();
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().message, kHttpCancelled);

    // Stopped before it starts: nothing is sent.
    auto again = get(server_->url("/small"));
    again.stop = stop.get_token();
    auto never = fetch(again);
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error().message, kHttpCancelled);
    EXPECT_TRUE(server_->take_requests().empty());
}

TEST_F(HttpClient, AReaderMayRefuseThePiecesWithAnErrorOfItsOwn) {
    int pieces = 0;
    auto head = http_get(get(server_->url("/big")), {.on_head = {}, .on_piece = [&](auto) -> Result<void> {
                                                         ++pieces;
                                                         return make_error("too much");
                                                     }});
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().message, "too much");
    EXPECT_EQ(pieces, 1);
}

// A certificate for 127.0.0.1 made for the test, with its key: {certificate file, key file}.
class TestCertificate {
public:
    TestCertificate() {
        std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                              "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                              key() + " -out " + certificate() + " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string certificate() const { return (folder_.path() / "cert.pem").string(); }
    std::string key() const { return (folder_.path() / "key.pem").string(); }
    std::vector<std::string> files() const { return {certificate(), key()}; }

private:
    testing::TempFolder folder_{"kovel-tls"};
};

TEST_F(HttpClient, CertificatesAreVerified) {
    TestCertificate certificate;
    testing::UpdaterTestServer tls({{"/small", {{"body", "hello"}}}}, certificate.files());
    auto fetched = fetch(get(tls.url("/small", "https")));
    ASSERT_FALSE(fetched);
    EXPECT_TRUE(fetched.error().message.starts_with("SSL certificate problem")) << fetched.error().message;
}

TEST_F(HttpClient, WhatWasAskedForOverHttpsIsNeverFetchedWithoutIt) {
    TestCertificate certificate;
    const std::string plain = server_->url("/small");
    testing::UpdaterTestServer tls({{"/small", {{"body", "hello over TLS"}}},
                                    {"/down", {{"status", 302}, {"headers", {{"Location", plain}}}}}},
                                   certificate.files());
    auto request = get(tls.url("/down", "https"));
    request.root_certificates = testing::read_file(certificate.certificate());
    auto refused = fetch(request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, std::string(kHttpInsecureRedirect) + plain);
    EXPECT_TRUE(server_->take_requests().empty());

    // Allowed, for deployments that allow insecure transport; https to https is always fine.
    request.allow_insecure_redirects = true;
    auto followed = fetch(request);
    ASSERT_TRUE(followed) << followed.error().message;
    EXPECT_EQ(followed->body, "hello");
    request = get(tls.url("/redirect/2/small", "https"));
    request.root_certificates = testing::read_file(certificate.certificate());
    auto secure = fetch(request);
    ASSERT_TRUE(secure) << secure.error().message;
    EXPECT_EQ(secure->body, "hello over TLS");
}

TEST_F(HttpClient, ProxyFromTheRequestOrTheEnvironment) {
    const std::string proxy = server_->url("/");
    const std::string nowhere = "http://updates.invalid/small";
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> environment;
        std::optional<std::string> given;
        bool proxied;
    };
    const Case cases[] = {
        {"upper-case HTTP_PROXY", {{"HTTP_PROXY", proxy.c_str()}}, std::nullopt, true},
        {"lower-case http_proxy", {{"http_proxy", proxy.c_str()}}, std::nullopt, true},
        {"ALL_PROXY", {{"ALL_PROXY", proxy.c_str()}}, std::nullopt, true},
        {"HTTPS_PROXY is for https only", {{"HTTPS_PROXY", proxy.c_str()}}, std::nullopt, false},
        {"NO_PROXY names the host",
         {{"HTTP_PROXY", proxy.c_str()}, {"NO_PROXY", "example.test,updates.invalid"}},
         std::nullopt,
         false},
        {"no_proxy matches a parent domain",
         {{"http_proxy", proxy.c_str()}, {"no_proxy", ".invalid"}},
         std::nullopt,
         false},
        {"a given proxy ignores NO_PROXY", {{"NO_PROXY", "*"}}, proxy, true},
        {"a given proxy wins over the environment", {{"HTTP_PROXY", "http://127.0.0.1:9"}}, proxy, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        for (const auto& [name, value] : c.environment)
            ::setenv(name, value, 1);
        auto request = get(nowhere);
        request.proxy = c.given;
        auto fetched = fetch(request);
        if (c.proxied) {
            ASSERT_TRUE(fetched) << fetched.error().message;
            EXPECT_EQ(fetched->body, "hello");
            auto requests = server_->take_requests();
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_TRUE(requests[0]["proxied"].get<bool>());
        } else {
            ASSERT_FALSE(fetched);
            EXPECT_TRUE(fetched.error().message.starts_with("Could not resolve host: updates.invalid"))
                << fetched.error().message;
        }
    }
}

TEST(HttpStatusText, StandardReasonPhrases) {
    EXPECT_EQ(http_status_text(404), "404 Not Found");
    EXPECT_EQ(http_status_text(203), "203 Non-Authoritative Information");
    EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
}

} // namespace
} // namespace kovel
