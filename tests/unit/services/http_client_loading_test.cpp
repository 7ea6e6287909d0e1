// The HTTP client opens libcurl on its first request, so a process that never makes one never maps it.
// A program of its own: nothing else here links libcurl or makes a request before the first test.

#include "common/curl_library_linux.hpp"
#include "common/http_client.hpp"
#include "tests/unit/services/updater_test_server.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace kovel {
namespace {

bool libcurl_is_mapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/libcurl") != std::string::npos)
            return true;
    return false;
}

Result<std::string> fetch_body(const std::string& url) {
    HttpGetRequest request;
    request.url = url;
    request.proxy = ""; // never through a proxy from the environment
    std::string body;
    auto head = http_get(
        request, {.on_head = {}, .on_piece = [&](std::span<const std::uint8_t> piece) -> Result<void> {
                      body.append(piece.begin(), piece.end());
                      return {};
                  }});
    if (!head)
        return head.error();
    return body;
}

TEST(HttpClientLoading, LibcurlIsMappedByTheFirstRequestsAndNotBefore) {
    testing::UpdaterTestServer server(nlohmann::json{{"/small", {{"body", "hello"}}}});
    ASSERT_FALSE(libcurl_is_mapped()) << "mapped before any request: something links libcurl";

    // Several first requests at once: the library is opened and initialised once, for all of them.
    std::vector<Result<std::string>> bodies(4, make_error("not run"));
    {
        std::vector<std::jthread> threads;
        for (auto& body : bodies)
            threads.emplace_back([&] { body = fetch_body(server.url("/small")); });
    }
    for (const auto& body : bodies) {
        ASSERT_TRUE(body) << body.error().message;
        EXPECT_EQ(*body, "hello");
    }
    EXPECT_TRUE(libcurl_is_mapped());
}

TEST(HttpClientLoading, AMissingLibraryOrFunctionIsAnErrorThatNamesIt) {
    struct Case {
        const char* file;
        std::string reason; // what the loader's reason must include
    };
    for (const Case& c : {
             Case{"libkovel-absent.so.0", "libkovel-absent.so.0: cannot open shared object file"},
             Case{"libc.so.6", "undefined symbol: curl_global_init"},
         }) {
        auto opened = open_curl_library(c.file);
        ASSERT_FALSE(opened) << c.file;
        EXPECT_EQ(opened.error().message.rfind("could not load libcurl: ", 0), 0u) << opened.error().message;
        EXPECT_NE(opened.error().message.find(c.reason), std::string::npos) << opened.error().message;
    }
}

} // namespace
} // namespace kovel
