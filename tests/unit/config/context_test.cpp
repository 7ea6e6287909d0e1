/*
 * Checks the application context that build_app_context makes from deployment values and the
 * splash files. Tests of fixed settings take the ready context from make_test_context. Those that
 * need other input copy kTestDeployment, change one field and call build_app_context themselves,
 * since it returns a result that can also hold an error. The expected URLs, version and updater
 * settings therefore follow the values in kTestDeployment, and changing those means changing the
 * expectations here.
 */
#include "tests/unit/config/test_context.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace kovel::config {
namespace {

TEST(AppContext, IdentityAndPackage) {
    auto context = testing::make_test_context();
    EXPECT_EQ(context.identity().product_name, "Kovel Connect");
    EXPECT_EQ(context.identity().executable_name, "kovel-connect");
    EXPECT_EQ(context.identity().version, "1.0.4");
    EXPECT_EQ(context.identity().identifier, "com.kovelconnect.desktop-app");

    const auto& package = context.package();
    EXPECT_EQ(package.name, "Kovel Connect");
    EXPECT_EQ(package.version.to_string(), "1.0.4");
    // Compares the parsed numbers as well as the text, so "1.0.4" must really have been split into
    // 1, 0 and 4.
    EXPECT_EQ(std::tie(package.version.major, package.version.minor, package.version.patch),
              std::make_tuple(1u, 0u, 4u));
    EXPECT_TRUE(package.version.pre_release.empty());
    EXPECT_TRUE(package.version.build.empty());
    EXPECT_EQ(package.authors, "you");
    // Only the length of the description is pinned, so another text of 11 characters would pass
    // too.
    EXPECT_EQ(package.description.size(), 11u);
    EXPECT_EQ(package.crate_name, "app");
}

TEST(AppContext, TheRemoteOriginComesFromTheDeployment) {
    EXPECT_EQ(testing::make_test_context().remote_origin(), "https://app.kovel.test");

    // The constant cannot be changed, but auto drops the const and gives this test its own copy to
    // edit.
    auto deployment = testing::kTestDeployment;
    deployment.remote_url = "https://app.kovel.test:8443/start/";
    auto context = build_app_context(deployment, testing::test_splash_assets());
    ASSERT_TRUE(context);
    // The origin keeps scheme, host and the explicit port 8443; the path /start/ is dropped.
    EXPECT_EQ(context->remote_origin(), "https://app.kovel.test:8443");

    // A scheme with nothing after it has no host, so building fails, and the message quotes the
    // offending URL before the reason.
    deployment.remote_url = "https://";
    auto refused = build_app_context(deployment, testing::test_splash_assets());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the remote URL 'https://': empty host");
}

TEST(AppContext, OnlyTitleAndMaximizedDifferFromTheWindowDefaults) {
    auto context = testing::make_test_context();
    // Must stop the test on failure, because windows()[0] below is only valid when there is a
    // window.
    ASSERT_EQ(context.windows().size(), 1u);
    WindowConfig expected;
    expected.title = "Kovel Connect";
    expected.maximized = true;
    const WindowConfig& main = context.windows()[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, expected.title);
    EXPECT_TRUE(main.maximized);
    EXPECT_EQ(main.width, 800);
    EXPECT_EQ(main.height, 600);
    // Joined with ||, so a single one of these being set fails the check, though the failure does
    // not say which.
    EXPECT_FALSE(main.x || main.y || main.min_width || main.max_width || main.devtools || main.theme);
    EXPECT_TRUE(main.create && main.resizable && main.closable && main.focus && main.visible &&
                main.decorations);
    EXPECT_FALSE(main.fullscreen || main.transparent || main.always_on_top || main.use_https_scheme ||
                 main.javascript_disabled || main.incognito || main.zoom_hotkeys_enabled);
}

TEST(AppContext, SecurityBuildAndPackagingSettings) {
    auto context = testing::make_test_context();
    EXPECT_FALSE(context.security().content_security_policy);
    EXPECT_FALSE(context.security().freeze_prototype);
    EXPECT_TRUE(context.security().extra_response_headers.empty());
    // The host comes from dev_host in the deployment, here 10.1.2.3.
    EXPECT_EQ(context.build().dev_url.href(), "http://10.1.2.3:5173/");
    EXPECT_EQ(context.build().frontend_dist, "../dist");
    EXPECT_EQ(context.bundle_icons(),
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                        "icons/icon.icns", "icons/icon.ico"}));
}

TEST(AppContext, OnlyTheUpdaterHasServiceSettings) {
    auto context = testing::make_test_context();
    const nlohmann::json* updater = context.service_settings("updater");
    ASSERT_NE(updater, nullptr);
    // Compared as parsed JSON, so key order and spacing do not matter, but an additional key would
    // fail. This also proves that the insecure-transport key is left out while its flag is off.
    EXPECT_EQ(*updater, nlohmann::json::parse(R"({
        "endpoints": ["https://releases.kovel.test/desktop/latest.json"],
        "pubkey": "dW50cnVzdGVkIGNvbW1lbnQ=",
        "windows": {"installMode": "passive"}})"));
    // "Updater" is in the list to show that service names are matched by case.
    for (auto service : {"os", "window-state", "autostart", "notification", "Updater"})
        EXPECT_EQ(context.service_settings(service), nullptr) << service;

    auto insecure = testing::kTestDeployment;
    insecure.insecure_update_transport = true;
    auto permissive = build_app_context(insecure, testing::test_splash_assets());
    ASSERT_TRUE(permissive);
    // The default of false makes a missing key fail the comparison, so the flag must have been
    // written out as true.
    EXPECT_EQ(permissive->service_settings("updater")->value("dangerousInsecureTransportProtocol", false),
              true);
}

TEST(AppContext, DefaultWindowIconIsThe32PixelSymbol) {
    auto context = testing::make_test_context();
    const auto& icon = context.default_window_icon();
    ASSERT_EQ(icon.width, 32u);
    ASSERT_EQ(icon.height, 32u);
    // Four bytes for each pixel: 32 * 32 * 4 = 4096.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    size_t transparent = 0, blue = 0;
    // Steps one pixel at a time, in the order red, green, blue, alpha. Each comparison adds 0 or
    // 1, so the sums count fully clear pixels and opaque ones with strong blue and little red.
    for (size_t i = 0; i < icon.rgba.size(); i += 4) {
        transparent += icon.rgba[i + 3] == 0;
        blue += icon.rgba[i + 3] == 255 && icon.rgba[i + 2] > 200 && icon.rgba[i] < 120;
    }
    // A jar on a transparent background: the corners are clear and a good part is the symbol's blue.
    EXPECT_EQ(transparent, 388u);
    EXPECT_GT(blue, 100u);
    // Byte 3 is the alpha of the first pixel, which is a corner.
    EXPECT_EQ(icon.rgba[3], 0);
}

TEST(AppContext, BadDevelopmentHostFailsCreation) {
    auto broken = testing::kTestDeployment;
    // The space is not allowed in a URL's host, so no development URL can be made. Only the
    // presence of a message is checked, not its wording.
    broken.dev_host = "bad host";
    auto context = build_app_context(broken, testing::test_splash_assets());
    ASSERT_FALSE(context);
    EXPECT_FALSE(context.error().message.empty());
}

} // namespace
} // namespace kovel::config
