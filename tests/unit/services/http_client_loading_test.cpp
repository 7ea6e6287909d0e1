// The HTTP client opens libcurl on its first request, so a process that never makes one never maps it.
// A program of its own: nothing else here links libcurl or makes a request before the first test.

#include "http/curl_library_linux.hpp"
#include "http/http_client.hpp"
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

TEST(HttpClientLoading, LibcurlIsMappedByTheFirstRequestsAndNotBefore) {
    testing::UpdaterTestServer server(nlohmann::json{{"/small", {{"body", "hello"}}}});
    ASSERT_FALSE(libcurl_is_mapped()) << "mapped before any request: something links libcurl";

    // Several first requests at once: the library is opened and initialised once, for all of them.
    HttpGetRequest request;
    request.url = server.url("/small");
    request.proxy = ""; // never through a proxy from the environment
    std::vector<Result<HttpResponseHead>> heads(4, make_error("not run"));
    {
        std::vector<std::jthread> threads;
        for (auto& head : heads)
            threads.emplace_back([&] { head = http_get(request, {}); });
    }
    for (const auto& head : heads) {
        ASSERT_TRUE(head) << head.error().message;
        EXPECT_EQ(head->status, 200);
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
