#include "bridge/document_origins.hpp"
#include "tests/unit/config/test_context.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace kovel::bridge {
namespace {

// The bridge goes to exactly the documents the table would answer: for every address built from the
// table's own hosts, schemes and ports, the derived origins agree with the table's check.
TEST(BridgeDocumentOrigins, AgreeWithTheTableOnEveryNearbyAddress) {
    const auto context = testing::make_test_context();
    const auto& access = context.access_control();
    auto origins = granted_document_origins(access, "kovel://localhost");
    ASSERT_TRUE(origins) << origins.error().message;

    int granted = 0;
    for (std::string scheme : {"http", "https"})
        for (std::string host : {"kovel.test", "app.kovel.test", "a.b.kovel.test", "evilkovel.test",
                                 "kovel.test.evil.example", "localhost", "127.0.0.1", "10.1.2.3", "10.1.2.4"})
            for (std::string port : {"", ":443", ":5173", ":5174", ":8443"})
                for (std::string path : {"/", "/deep/page?q=1#f"}) {
                    auto url = Url::parse(scheme + "://" + host + port + path);
                    ASSERT_TRUE(url);
                    const bool table = static_cast<bool>(
                        access.check("plugin:app|version", "main", "main", config::CallOrigin::remote(*url)));
                    const bool bridge = std::ranges::any_of(
                        *origins, [&](const DocumentOrigin& o) { return o.matches(*url); });
                    EXPECT_EQ(bridge, table) << url->href();
                    granted += table;
                }
    // Three https hosts of the service on the default port (given or not), and the two development
    // servers on port 5173, each on both paths.
    EXPECT_EQ(granted, 3 * 2 * 2 + 2 * 2);

    auto local = Url::parse("kovel://localhost/index.html");
    EXPECT_TRUE(std::ranges::any_of(*origins, [&](const DocumentOrigin& o) { return o.matches(*local); }));
}

TEST(BridgeDocumentOrigins, APatternThatIsMoreThanAnOriginStopsTheBuild) {
    auto deployment = testing::kTestDeployment;
    deployment.service_domain = "kovel.test/app";
    auto access = config::AccessControl::build(deployment);
    ASSERT_TRUE(access) << access.error().message;
    auto origins = granted_document_origins(*access, "kovel://localhost");
    ASSERT_FALSE(origins);
    EXPECT_EQ(origins.error().message,
              "the URL pattern https://*.kovel.test/app does not name an origin, so the "
              "bridge scripts cannot be limited to it");
}

} // namespace
} // namespace kovel::bridge
