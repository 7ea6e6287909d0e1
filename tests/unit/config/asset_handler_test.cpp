/*
 * Requests go through serve_asset against a table built from the test splash files, and the
 * status, headers and body are compared with what the table itself holds. The expected body is
 * read back by key, so a row in the list names the asset that must answer a URI, not its content.
 * Two further tests look below that path: one at the table's own lookup and contents, the other at
 * the choice of content type from a path and the body bytes.
 */
#include "config/assets.hpp"
#include "tests/unit/config/test_context.hpp"

#include <gtest/gtest.h>
#include <string>

namespace kovel::config {
namespace {

constexpr std::string_view kOrigin = "kovel://localhost";

std::string body_text(const HttpResponse& response) {
    return {response.body.begin(), response.body.end()};
}

// A key that is not in the table gives an empty string, so a mistyped served_key shows up as a
// body mismatch and not as a crash.
std::string asset_text(const AssetTable& assets, std::string_view key) {
    auto bytes = assets.get(key);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

struct ServeCase {
    std::string uri;
    std::string served_key;
    std::string content_type;
};

class ServeAsset : public ::testing::TestWithParam<ServeCase> {};

TEST_P(ServeAsset, FindsTheAssetAndItsType) {
    // Static, so the table is built by the first case and shared by the rest; the cases only read
    // it.
    static const AssetTable assets(testing::test_splash_assets());
    const auto& c = GetParam();
    auto response = serve_asset(assets, c.uri, kOrigin);
    EXPECT_EQ(response.status, 200);
    // ASSERT and not EXPECT, because the next line dereferences the pointer and a missing header
    // comes back as null.
    ASSERT_NE(response.header("Content-Type"), nullptr);
    EXPECT_EQ(*response.header("Content-Type"), c.content_type);
    ASSERT_NE(response.header("Access-Control-Allow-Origin"), nullptr);
    EXPECT_EQ(*response.header("Access-Control-Allow-Origin"), kOrigin);
    // The header has to be absent altogether; one with an empty value would fail here.
    EXPECT_EQ(response.header("Content-Security-Policy"), nullptr);
    EXPECT_EQ(body_text(response), asset_text(assets, c.served_key));
}

// Each row is the URI, the key whose bytes must come back, and the type. Query and fragment are
// dropped, a backslash counts as a slash, doubled slashes collapse, and percent escapes are
// decoded: %66 is "f", so /%66avicon.svg finds /favicon.svg. /index shows that ".html" may be left
// out.
INSTANTIATE_TEST_SUITE_P(
    Requests, ServeAsset,
    ::testing::Values(
        ServeCase{"kovel://localhost", "/index.html", "text/html"},
        ServeCase{"kovel://localhost/", "/index.html", "text/html"},
        ServeCase{"kovel://localhost/index.html?x=1#top", "/index.html", "text/html"},
        ServeCase{"kovel://localhost/index", "/index.html", "text/html"},
        ServeCase{"kovel://localhost/assets/", "/index.html", "text/html"},
        ServeCase{"kovel://localhost/assets/index-CSZrqtN9.css", "/assets/index-CSZrqtN9.css", "text/css"},
        ServeCase{"kovel://localhost/assets\\index-CSZrqtN9.css", "/assets/index-CSZrqtN9.css", "text/css"},
        ServeCase{"kovel://localhost//assets//index-CSZrqtN9.css", "/assets/index-CSZrqtN9.css", "text/css"},
        ServeCase{"kovel://localhost/favicon.ico", "/favicon.ico", "image/vnd.microsoft.icon"},
        ServeCase{"kovel://localhost/apple-touch-icon.png", "/apple-touch-icon.png", "image/png"},
        ServeCase{"kovel://localhost/favicon.svg", "/favicon.svg", "image/svg+xml"},
        ServeCase{"kovel://localhost/logo.svg", "/logo.svg", "image/svg+xml"},
        ServeCase{"kovel://localhost/%66avicon.svg", "/favicon.svg", "image/svg+xml"},
        ServeCase{"kovel://localhost/./favicon.svg", "/favicon.svg", "image/svg+xml"},
        ServeCase{"kovel://localhost/assets/index-Cwn_Kvhk.js.map", "/assets/index-Cwn_Kvhk.js.map",
                  "text/html"},
        // Unknown paths fall back to the splash page, typed by its bytes rather than the extension.
        ServeCase{"kovel://localhost/assets/missing.js", "/index.html", "text/html"},
        ServeCase{"kovel://localhost/../index.html", "/index.html", "text/html"},
        ServeCase{"kovel://localhost/missing.svg", "/index.html", "image/svg+xml"},
        ServeCase{"kovel://localhost/%FF%FE", "/index.html", "text/html"}));

TEST(AssetTable, HoldsTheSevenSplashFilesDecompressed) {
    AssetTable assets(testing::test_splash_assets());
    EXPECT_EQ(assets.size(), 7u);
    EXPECT_EQ(
        asset_text(assets, "/assets/index-Cwn_Kvhk.js.map"),
        R"({"version":3,"file":"index-Cwn_Kvhk.js","sources":[],"sourcesContent":[],"names":[],"mappings":""})");
    std::string page = asset_text(assets, "/index.html");
    EXPECT_NE(page.find("Connecting to Kovel Connect..."), std::string::npos);
    EXPECT_NE(page.find("window.location.replace(\"https://app.kovel.test/\")"), std::string::npos);
    // The table looks keys up exactly and reports a miss. The fallback to the splash page that the
    // request cases rely on belongs to serve_asset.
    EXPECT_FALSE(assets.get("/missing").has_value());
}

TEST(AssetContentType, UsesTheExtensionWhenTheBodyIsNotRecognised) {
    // Five bytes of plain text with no file signature, so that only the path can decide the type.
    const std::uint8_t plain[] = {'h', 'e', 'l', 'l', 'o'};
    struct Case {
        std::string_view path, type;
    };
    // The extension is matched by case: a.js is a script, while a.JS gets text/html, just like a
    // path with no extension.
    for (auto [path, type] : {Case{"a.js", "text/javascript"}, Case{"a.mjs", "text/javascript"},
                              Case{"a.less", "text/css"}, Case{"a.csv", "text/csv"},
                              Case{"a.json", "application/json"}, Case{"a.jsonld", "application/ld+json"},
                              Case{"a.txt", "text/plain"}, Case{"a.bin", "application/octet-stream"},
                              Case{"a.JS", "text/html"}, Case{"noextension", "text/html"}})
        EXPECT_EQ(asset_content_type(path, plain), type) << path;
}

} // namespace
} // namespace kovel::config
