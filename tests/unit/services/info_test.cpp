/*
 * Checks how the locale and system facts given to pages are derived. Locale tests go from a single
 * POSIX setting to the choice among environment variables; the last test fills the script from
 * fixed Windows facts, then looks at the real facts of the Unix host.
 */
#include "services/info/os_info.hpp"
#include "tests/shared/process_cases.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

namespace kovel::services::info {
namespace {

TEST(Locale, PosixSettingsBecomeLanguageTags) {
    struct Case {
        std::string setting;
        std::optional<std::string> tag;
    };
    // The codeset after the dot and the modifier after the at sign are dropped, and the underscore
    // becomes a hyphen. C and POSIX name no language, so they give no tag.
    for (const auto& c : std::vector<Case>{{"de_CH.UTF-8", "de-CH"},
                                           {"en_US", "en-US"},
                                           {"sr_RS@latin", "sr-RS"},
                                           {"de_DE.ISO-8859-15@euro", "de-DE"},
                                           {"fr", "fr"},
                                           {"C", std::nullopt},
                                           {"C.UTF-8", std::nullopt},
                                           {"POSIX", std::nullopt},
                                           {"", std::nullopt}})
        EXPECT_EQ(locale_tag(c.setting), c.tag) << c.setting;
}

TEST(Locale, FirstSetVariableWinsInOrder) {
    ::setenv("LC_ALL", "", 1);
    ::setenv("LC_MESSAGES", "de_CH.UTF-8", 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    // An empty LC_ALL counts as unset, so LC_MESSAGES decides before LANG.
    EXPECT_EQ(preferred_locale(), "de-CH");
    ::setenv("LC_ALL", "fr_FR.UTF-8", 1);
    EXPECT_EQ(preferred_locale(), "fr-FR");
    ::setenv("LC_ALL", "C", 1);
    // A set LC_ALL ends the search even when it yields no tag; LC_MESSAGES still holds de_CH here.
    EXPECT_EQ(preferred_locale(), std::nullopt);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::unsetenv("LANG");
    EXPECT_EQ(preferred_locale(), std::nullopt);
}

TEST(OsInfoScript, FillsEveryPlaceholderWithAJsonString) {
    OsFacts facts{"\r\n", "windows", "windows", "windows", "10.0.22631", "x86_64", "exe"};
    std::string script = os_info_script(facts);
    EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos);
    // The script must contain the escapes `\r\n`, since raw line breaks would end a JavaScript
    // string literal.
    EXPECT_NE(script.find("eol: \"\\r\\n\""), std::string::npos) << script;
    EXPECT_NE(script.find("version: \"10.0.22631\""), std::string::npos);
    EXPECT_NE(script.find("exe_extension: \"exe\"}"), std::string::npos);

    auto here = os_facts();
    EXPECT_EQ(here.eol, "\n");
    EXPECT_EQ(here.family, "unix");
    // isdigit is undefined for negative values, hence the cast from char.
    EXPECT_TRUE(here.version == "Unknown" || std::isdigit(static_cast<unsigned char>(here.version[0])))
        << here.version;
}

} // namespace
} // namespace kovel::services::info
