#include "common/rfc3339.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace kovel {
namespace {

TEST(Rfc3339, ParsesInstantAndOffset) {
    struct Case {
        std::string_view text;
        std::int64_t unix_seconds;
        std::uint32_t nanoseconds;
        std::int32_t offset_minutes;
    };
    const Case cases[] = {
        {"1985-04-12T23:20:50.52Z", 482196050, 520'000'000, 0},
        {"1985-04-12t23:20:50.52z", 482196050, 520'000'000, 0},
        {"1996-12-19T16:39:57-08:00", 851042397, 0, -480},
        {"1937-01-01T12:00:27.87+00:20", -1041337173, 870'000'000, 20},
        {"1969-12-31T23:59:59.5Z", -1, 500'000'000, 0},
        {"1970-01-01T00:00:00+23:59", -86340, 0, 1439},
        {"1970-01-01T00:00:00-00:00", 0, 0, 0},
        {"0000-01-01T00:00:00Z", -62167219200, 0, 0},
        {"9999-12-31T23:59:59.999999999Z", 253402300799, 999'999'999, 0},
        {"2024-01-01T00:00:00.123456789987Z", 1704067200, 123'456'789, 0}, // digits past nanoseconds dropped
        {"2000-02-29T00:00:00Z", 951782400, 0, 0},                         // divisible by 400: leap year
        {"2024-02-29T12:00:00Z", 1709208000, 0, 0},
        // A leap second stands for the last nanosecond before the next minute.
        {"1990-12-31T23:59:60Z", 662687999, 999'999'999, 0},
        {"1990-12-31T15:59:60-08:00", 662687999, 999'999'999, -480},
        {"1991-01-01T00:59:60+01:00", 662687999, 999'999'999, 60},
        {"2015-06-30T23:59:60.5Z", 1435708799, 999'999'999, 0},
        {"2024-03-31T23:59:60Z", 1711929599, 999'999'999, 0}, // any month end, since future ones are unknown
    };
    for (const auto& [text, unix_seconds, nanoseconds, offset_minutes] : cases) {
        auto parsed = DateTime::parse_rfc3339(text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error().message;
        EXPECT_EQ(parsed->unix_seconds, unix_seconds) << text;
        EXPECT_EQ(parsed->nanoseconds, nanoseconds) << text;
        EXPECT_EQ(parsed->offset_minutes, offset_minutes) << text;
    }
}

TEST(Rfc3339, RefusesMalformedTextWithItsReason) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "expected a digit at offset 0, found the end of the text"},
        {"85-04-12T23:20:50Z", "expected a digit at offset 2"},
        {"1985-4-12T23:20:50Z", "expected a digit at offset 6"},
        {"1985/04/12T23:20:50Z", "expected '-' at offset 4"},
        {"1985-04-12", "expected 'T' at offset 10, found the end of the text"},
        {"1985-04-12 23:20:50Z", "expected 'T' at offset 10"},
        {"1985-04-12T23:20Z", "expected ':' at offset 16"},
        {"1985-04-12T23:20:50", "expected 'Z', '+' or '-' at offset 19, found the end of the text"},
        {"1985-04-12T23:20:50,52Z", "expected 'Z', '+' or '-' at offset 19"},
        {"1985-04-12T23:20:50.Z", "expected a digit at offset 20"},
        {"1985-04-12T23:20:50+0100", "expected ':' at offset 22"},
        {"1985-04-12T23:20:50+01", "expected ':' at offset 22, found the end of the text"},
        {"1985-04-12T23:20:50Z ", "unexpected text after the date-time at offset 20"},
        {"1985-04-12T23:20:50+01:00Z", "unexpected text after the date-time at offset 25"},
        {"2023-13-01T00:00:00Z", "month 13 is not between 01 and 12"},
        {"2023-00-10T00:00:00Z", "month 00 is not between 01 and 12"},
        {"2023-01-00T00:00:00Z", "day 00 is not between 01 and 31 in 2023-01"},
        {"2023-02-29T00:00:00Z", "day 29 is not between 01 and 28 in 2023-02"},
        {"1900-02-29T00:00:00Z", "day 29 is not between 01 and 28 in 1900-02"}, // century, not a leap year
        {"2023-04-31T00:00:00Z", "day 31 is not between 01 and 30 in 2023-04"},
        {"2023-01-01T24:00:00Z", "hour 24 is not between 00 and 23"},
        {"2023-01-01T23:60:00Z", "minute 60 is not between 00 and 59"},
        {"2023-01-01T23:59:61Z", "second 61 is not between 00 and 60"},
        {"2023-01-01T00:00:00+24:00", "offset hour 24 is not between 00 and 23"},
        {"2023-01-01T00:00:00-01:60", "offset minute 60 is not between 00 and 59"},
    };
    for (const auto& [text, message] : cases) {
        auto parsed = DateTime::parse_rfc3339(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().message, message) << text;
    }
}

TEST(Rfc3339, RefusesLeapSecondsWhereNoneCanOccur) {
    for (std::string_view text : {"2023-06-15T23:59:60Z", "2023-06-30T23:58:60Z", "1990-12-31T23:59:60+01:00",
                                  "1990-12-31T23:59:60-00:30"}) {
        auto parsed = DateTime::parse_rfc3339(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().message,
                  "second 60 is a leap second, which can only be 23:59:60 UTC on the last day of a month")
            << text;
    }
}

TEST(Rfc3339, WritesTheDateTextInTheOriginalOffset) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"1985-04-12T23:20:50.52Z", "1985-04-12T23:20:50.52Z"},
        {"1985-04-12t23:20:50.520z", "1985-04-12T23:20:50.52Z"},
        {"1996-12-19T16:39:57-08:00", "1996-12-19T16:39:57-08:00"},
        {"1937-01-01T12:00:27.87+00:20", "1937-01-01T12:00:27.87+00:20"},
        {"2024-05-01T10:00:00.000Z", "2024-05-01T10:00:00Z"},
        {"2024-05-01T10:00:00+00:00", "2024-05-01T10:00:00Z"},
        {"2024-05-01T10:00:00-00:00", "2024-05-01T10:00:00Z"},
        {"2024-05-01T10:00:00.000000001+05:30", "2024-05-01T10:00:00.000000001+05:30"},
        {"2000-02-29T23:30:00-01:00", "2000-02-29T23:30:00-01:00"},                     // March 1 in UTC
        {"0000-01-01T00:00:00+23:59", "0000-01-01T00:00:00+23:59"},                     // year -1 in UTC
        {"9999-12-31T23:59:59.999999999-23:59", "9999-12-31T23:59:59.999999999-23:59"}, // year 10000 in UTC
        {"1990-12-31T23:59:60Z", "1990-12-31T23:59:59.999999999Z"},
    };
    for (const auto& [text, written] : cases) {
        auto parsed = DateTime::parse_rfc3339(text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error().message;
        auto formatted = parsed->to_rfc3339();
        ASSERT_TRUE(formatted) << text << ": " << formatted.error().message;
        EXPECT_EQ(*formatted, written) << text;
    }
}

TEST(Rfc3339, RefusesToWriteValuesOutsideTheTextForm) {
    constexpr auto int64_max = std::numeric_limits<std::int64_t>::max();
    constexpr auto int64_min = std::numeric_limits<std::int64_t>::min();
    const std::pair<DateTime, std::string_view> cases[] = {
        {{253402300800, 0, 0}, "the local year is outside 0000 to 9999"},
        {{253402300799, 0, 1}, "the local year is outside 0000 to 9999"},
        {{-62167219201, 0, 0}, "the local year is outside 0000 to 9999"},
        {{int64_max, 0, 1439}, "the local year is outside 0000 to 9999"},
        {{int64_min, 0, -1439}, "the local year is outside 0000 to 9999"},
        {{0, 1'000'000'000, 0}, "nanoseconds 1000000000 are not below one second"},
        {{0, 0, -1440}, "offset of -1440 minutes is beyond 23:59"},
    };
    for (const auto& [date_time, message] : cases) {
        auto formatted = date_time.to_rfc3339();
        ASSERT_FALSE(formatted) << date_time.unix_seconds;
        EXPECT_EQ(formatted.error().message, message) << date_time.unix_seconds;
    }
    auto last = DateTime{253402300799, 0, 0}.to_rfc3339();
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, "9999-12-31T23:59:59Z");
}

} // namespace
} // namespace kovel
