/*
 * Checks parse_json at its nesting limit: what counts as a level, where the error is placed, and
 * that the deepest accepted value can be copied and dumped. It also checks that ordered JSON keeps
 * its members in order.
 */
#include "common/json.hpp"

#include <gtest/gtest.h>

namespace kovel {
namespace {

// Alternates arrays and objects around `inner`, or around 0 when that is empty: nested(3) is
// [{"k":[0]}].
std::string nested(std::size_t depth, std::string_view inner = "") {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += i % 2 ? "{\"k\":" : "[";
    text += inner.empty() ? "0" : inner;
    // Tests before it decrements, so the body sees depth - 1 down to 0 and the brackets close in
    // reverse order.
    for (std::size_t i = depth; i-- > 0;)
        text += i % 2 ? "}" : "]";
    return text;
}

TEST(JsonText, NestingIsLimitedOnlyWhereBracketsOpenValues) {
    struct Case {
        std::string text;
        std::string error; // empty: parses
    };
    // Two levels take six bytes, so 512 levels fill 1536 and the bracket that goes too deep is
    // byte 1537, counted from one. In the string case the last quote follows an escaped backslash
    // and so does end the string.
    for (const auto& c : std::vector<Case>{
             {nested(kMaxJsonNesting), ""},
             {nested(kMaxJsonNesting + 1), "parse error at byte 1537: nesting deeper than 512 levels"},
             // Brackets in strings, also after escaped quotes, open nothing.
             {"[\"" + std::string(2000, '[') + "\"]", ""},
             {nested(kMaxJsonNesting, "\"\\\"[[[\\\\\""), ""},
             // Unbalanced closing brackets are the parser's to report.
             {"]]]" + nested(3),
              "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error "
              "while parsing value - unexpected ']'; expected '[', '{', or a literal"},
         }) {
        auto parsed = parse_json(c.text);
        EXPECT_EQ(parsed ? "" : parsed.error().message, c.error) << c.text.substr(0, 40);
    }
}

TEST(JsonText, OrderedValuesKeepTheirMemberOrderAndCopyAtTheLimit) {
    auto parsed = parse_json<nlohmann::ordered_json>(R"({"b":1,"a":[2]})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->dump(), R"({"b":1,"a":[2]})");
    auto deepest = parse_json(nested(kMaxJsonNesting));
    ASSERT_TRUE(deepest);
    // Copying a json value recurses once for each level, so the deepest text the parser accepts
    // must survive that too.
    nlohmann::json copy = *deepest;
    EXPECT_EQ(copy.dump(), nested(kMaxJsonNesting));
}

} // namespace
} // namespace kovel
