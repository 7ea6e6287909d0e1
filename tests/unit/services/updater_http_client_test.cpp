/*
 * Runs the HTTP client against a local server that one fixture keeps for all its tests. The
 * fixture is declared ahead of the included shared cases, which lets them use its server and
 * helpers. The tests written out here cover certificate checks, redirects that leave https, the
 * choice of a proxy and the status texts. They look at what the client returned and, for redirects
 * and proxies, also at which requests reached the server, whose log SetUp empties before a test
 * begins.
 */
#include "http/http_client.hpp"
#include "tests/unit/minisign_tool.hpp"
#include "tests/unit/services/updater_test_server.hpp"
#include "tests/unit/temp_folder.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

namespace kovel {
namespace {

using json = nlohmann::json;

class HttpClient : public ::testing::Test {
protected:
    // The body and the server are static and made once for the suite, so a test must not change
    // them for the ones that follow.
    static void SetUpTestSuite() {
        // 3 MiB of 'x' with a changing letter at the start of each 4096-byte block: 'a' at 0, 'b'
        // at 4096, and 'a' again at 106496 after 26 blocks. Blocks put together in the wrong order
        // would thus change the text, which a uniform body would hide.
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
    // Taking the requests also empties the server's list, so what an earlier test asked for is not
    // counted in this one.
    void SetUp() override { server_->take_requests(); }
    void TearDown() override {
        // The environment belongs to the whole process, so a variable left set would steer later
        // tests' requests. Both spellings go, since the client reads HTTP_PROXY as well as
        // http_proxy.
        for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                                 "all_proxy", "NO_PROXY", "no_proxy"})
            ::unsetenv(name);
    }

    static std::string url(const std::string& path) { return server_->url(path); }
    static std::string port() { return std::to_string(server_->port()); }
    static json take_requests() { return server_->take_requests(); }
    static const std::string& big_body() { return big_body_; }
    static HttpHeaders repeated_header_lines() { return {{"X-Two", "1"}, {"X-Two", "2"}}; }

    static inline std::string big_body_;
    static inline testing::UpdaterTestServer* server_ = nullptr;
};

using testing::SilentServer;

} // namespace
} // namespace kovel

// The cases that hold on both sides.
#include "tests/shared/http_client_cases.hpp"

namespace kovel {
namespace {

// A certificate for 127.0.0.1 made for the test, with its key: {certificate file, key file}.
class TestCertificate {
public:
    TestCertificate() {
        // -x509 makes the certificate self-signed, so no installed root vouches for it, and -nodes
        // leaves the key without a passphrase. The subjectAltName holds an IP entry because the
        // URL's host is an address and not a name.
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
    // No root certificate is given here. The next test gives this kind of certificate as the root
    // and gets its answer, so the refusal is a matter of trust and not of the server.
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
    // Trusting the certificate lets the request get as far as the redirect, which is what should
    // be refused.
    request.root_certificates = testing::read_file(certificate.certificate());
    auto refused = fetch(request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, std::string(kHttpInsecureRedirect) + plain);
    // The plain server's empty log shows that the refusal came before the redirect's target was
    // contacted.
    EXPECT_TRUE(server_->take_requests().empty());

    // Allowed, for deployments that allow insecure transport; https to https is always fine.
    request.allow_insecure_redirects = true;
    auto followed = fetch(request);
    ASSERT_TRUE(followed) << followed.error().message;
    EXPECT_EQ(followed->body, "hello");
    // A new request drops the allowance set above, so this shows that redirects which stay on
    // https pass without it.
    request = get(tls.url("/redirect/2/small", "https"));
    request.root_certificates = testing::read_file(certificate.certificate());
    auto secure = fetch(request);
    ASSERT_TRUE(secure) << secure.error().message;
    EXPECT_EQ(secure->body, "hello over TLS");
}

TEST_F(HttpClient, ProxyFromTheRequestOrTheEnvironment) {
    const std::string proxy = server_->url("/");
    // Names under .invalid are reserved and do not resolve, so a body can arrive only through the
    // proxy, which is the test server itself answering for /small.
    const std::string nowhere = "http://updates.invalid/small";
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> environment;
        // Without a value, the choice of proxy is left to the environment.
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
        // Clears what the previous pass set and, on the first pass, what the machine's own
        // environment may hold.
        TearDown();
        for (const auto& [name, value] : c.environment)
            ::setenv(name, value, 1);
        auto request = get(nowhere);
        request.proxy = c.given;
        auto fetched = fetch(request);
        if (c.proxied) {
            ASSERT_TRUE(fetched) << fetched.error().message;
            EXPECT_EQ(fetched->body, "hello");
            // Taking the log on a proxied pass also resets it, so the count of one holds for the
            // next such pass.
            auto requests = server_->take_requests();
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_TRUE(requests[0]["proxied"].get<bool>());
        } else {
            ASSERT_FALSE(fetched);
            // This error means the client looked the host up itself; with an HTTP proxy in use,
            // that lookup is left to the proxy.
            EXPECT_TRUE(fetched.error().message.starts_with("Could not resolve host: updates.invalid"))
                << fetched.error().message;
        }
    }
}

TEST(HttpStatusText, StandardReasonPhrases) {
    EXPECT_EQ(http_status_text(404), "404 Not Found");
    EXPECT_EQ(http_status_text(203), "203 Non-Authoritative Information");
    // A code with no standard phrase still gives a text, with a placeholder after the number.
    EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
}

} // namespace
} // namespace kovel
