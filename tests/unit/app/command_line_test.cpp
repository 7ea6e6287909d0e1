/*
 * Checks the program's own command line options. An argument list that begins with --help or
 * --version gets a text to print, and other lists get no answer, which means the program starts.
 */
#include "app/command_line.hpp"

#include <gtest/gtest.h>

namespace kovel::app {
namespace {

TEST(OwnOptions, HelpAndVersionAnswerEverythingElseStarts) {
    const auto identity = config::program_identity("1.0.4");
    const std::vector<std::string> none;
    const std::vector<std::string> version = {"--version"};
    const std::vector<std::string> help = {"--help", "ignored"};
    EXPECT_EQ(own_option_answer(version, identity), "Kovel Connect 1.0.4\n");
    auto usage = own_option_answer(help, identity);
    ASSERT_TRUE(usage);
    EXPECT_TRUE(usage->starts_with("Kovel Connect 1.0.4\n\nUsage: kovel-connect [--help | --version]\n"))
        << *usage;

    // Anything else starts the program (and goes to the running instance unchanged).
    const std::vector<std::vector<std::string>> starts = {
        none, {"--versions"}, {"-h"}, {"kovel://open?x=1"}, {"https://app.kovelconnect.com/", "--help"},
        {""}, {"--VERSION"},
    };
    // Only the first argument decides: --help in second place still starts the program. The match
    // is exact and case-sensitive, so --VERSION starts it too.
    for (const auto& arguments : starts)
        EXPECT_EQ(own_option_answer(arguments, identity), std::nullopt)
            << (arguments.empty() ? "(none)" : arguments.front());
}

} // namespace
} // namespace kovel::app
