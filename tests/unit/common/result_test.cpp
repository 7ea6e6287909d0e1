#include "common/result.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace kovel {
namespace {

// Each step records that it ran, so a test sees where an error stopped the sequence.
struct Steps {
    std::vector<std::string> ran;

    Result<std::unique_ptr<int>> number(int value) {
        ran.push_back("number");
        if (value < 0)
            return make_error("negative");
        return std::make_unique<int>(value);
    }
    Result<void> even(int value) {
        ran.push_back("even");
        if (value % 2)
            return make_error("odd");
        return {};
    }
    Result<int> half(int value) {
        auto boxed = TRY(number(value));
        TRY(even(*boxed));
        return *boxed / 2;
    }
    Error last_error(int value) {
        TRY(even(TRY(half(value))));
        return make_error("no error");
    }
};

TEST(Try, GivesTheValueOrReturnsTheFirstError) {
    struct Case {
        int value;
        std::string outcome;
        std::vector<std::string> ran;
    };
    for (const auto& [value, outcome, ran] :
         {Case{8, "4", {"number", "even"}}, Case{7, "odd", {"number", "even"}},
          Case{-2, "negative", {"number"}}}) {
        Steps steps;
        auto half = steps.half(value);
        EXPECT_EQ(half ? std::to_string(*half) : half.error().message, outcome) << value;
        EXPECT_EQ(steps.ran, ran) << value;
    }
    // An enclosing function that returns a bare Error gets it as well, from nested uses.
    EXPECT_EQ(Steps().last_error(6).message, "odd");
    EXPECT_EQ(Steps().last_error(-1).message, "negative");
    EXPECT_EQ(Steps().last_error(4).message, "no error");
}

} // namespace
} // namespace kovel
