#include "common/http_client.hpp"
#include "tests/unit/services/updater_test_server.hpp"

#include <cstdlib>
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
    auto head = http_get(request, {.on_head = {}, .on_piece = [&](std::span<const std::uint8_t> piece) {
                                       fetched.body.append(piece.begin(), piece.end());
                                       ++fetched.pieces;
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
                          .on_piece = [&](auto) { ++pieces; }});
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
    auto request = get(server_->url("/slow"));
    request.timeout = std::chrono::milliseconds(300);
    auto slow = fetch(request);
    ASSERT_FALSE(slow);
    EXPECT_TRUE(slow.error().message.starts_with("Operation timed out after")) << slow.error().message;

    // Every hop is well within the limit; together they are not.
    request.url = server_->url("/redirect/5/small?delay=0.3");
    request.timeout = std::chrono::milliseconds(1000);
    auto hops = fetch(request);
    EXPECT_FALSE(hops);

    request.timeout = std::chrono::milliseconds(0);
    EXPECT_FALSE(fetch(request));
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

TEST_F(HttpClient, CertificatesAreVerified) {
    auto folder = std::filesystem::temp_directory_path() / ("kovel-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string cert = (folder / "cert.pem").string(), key = (folder / "key.pem").string();
    std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                          "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                          key + " -out " + cert + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    {
        testing::UpdaterTestServer tls({{"/small", {{"body", "hello"}}}}, {cert, key});
        auto fetched = fetch(get(tls.url("/small", "https")));
        ASSERT_FALSE(fetched);
        EXPECT_TRUE(fetched.error().message.starts_with("SSL certificate problem"))
            << fetched.error().message;
    }
    std::filesystem::remove_all(folder);
}

TEST(HttpStatusText, StandardReasonPhrases) {
    EXPECT_EQ(http_status_text(404), "404 Not Found");
    EXPECT_EQ(http_status_text(203), "203 Non-Authoritative Information");
    EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
}

} // namespace
} // namespace kovel
