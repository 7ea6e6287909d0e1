#include "common/semver.hpp"

#include <gtest/gtest.h>

namespace kovel {
namespace {

SemVer v(std::string_view text) {
    auto parsed = SemVer::parse(text);
    EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error().message);
    return parsed ? *parsed : SemVer{};
}

TEST(SemVer, ParsesAndPrintsEveryPart) {
    for (std::string_view text :
         {"1.0.4", "0.0.0", "10.20.30", "1.2.3-alpha.1", "1.2.3-0.3.7", "1.2.3+build.007",
          "1.2.3-rc.1+exp.sha.5114f85", "18446744073709551615.0.0", "1.0.0-x-y-z.--"})
        EXPECT_EQ(v(text).to_string(), text);
    auto full = v("2.3.4-beta.11+meta");
    EXPECT_EQ(full.major, 2u);
    EXPECT_EQ(full.minor, 3u);
    EXPECT_EQ(full.patch, 4u);
    EXPECT_EQ(full.pre_release, (std::vector<std::string>{"beta", "11"}));
    EXPECT_EQ(full.build, (std::vector<std::string>{"meta"}));
}

TEST(SemVer, RejectsMalformedVersions) {
    for (std::string_view text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-01",
                                  "1.2.3-", "1.2.3+", "1.2.3-a..b", "1.2.3-a_b", "v1.2.3", " 1.2.3", "1.2.x",
                                  "18446744073709551616.0.0", "-1.2.3", "1.-2.3"})
        EXPECT_FALSE(SemVer::parse(text)) << text;
}

TEST(SemVer, OrdersByPrecedenceThenBuildMetadata) {
    // Each entry is lower than the next.
    const char* ascending[] = {"1.0.0-alpha",   "1.0.0-alpha.1",  "1.0.0-alpha.beta", "1.0.0-beta",
                               "1.0.0-beta.2",  "1.0.0-beta.11",  "1.0.0-rc.1",       "1.0.0",
                               "1.0.0+build.2", "1.0.0+build.11", "1.0.0+build.a",    "1.0.4",
                               "1.1.0",         "2.0.0"};
    for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_LT(v(ascending[i]), v(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(v(ascending[i + 1]), v(ascending[i]));
    }
    EXPECT_EQ(v("1.0.4"), v("1.0.4"));
    EXPECT_EQ(v("1.0.0+07"), v("1.0.0+7"));
}

} // namespace
} // namespace kovel
