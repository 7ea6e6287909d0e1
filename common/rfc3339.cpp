/*
 * Converts between RFC 3339 text and Unix seconds with integer calendar arithmetic. Parsing goes
 * in stages that rely on each other: match_layout proves the shape, number_at then reads digits at
 * known offsets without checks, and check_range limits the values. The local date becomes days,
 * then seconds, and the offset is subtracted to reach UTC. Writing adds the offset back and splits
 * the local seconds into date and time. The first failed step returns its Error.
 */
#include "common/rfc3339.hpp"

#include <cstdio>
#include <cstdlib>

namespace kovel {
namespace {

constexpr std::int64_t seconds_per_day = 86400;
constexpr std::int32_t max_offset_minutes = 23 * 60 + 59;
constexpr std::uint32_t max_nanoseconds = 999'999'999;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Century years count only when 400 divides them: 2000 is a leap year, 1900 is not.
bool is_leap_year(std::int64_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// `month` must be 1 to 12, because it indexes the table.
unsigned days_in_month(std::int64_t year, unsigned month) {
    constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : lengths[month - 1];
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, counted in 400-year eras
// (146097 days each) of years that start on March 1 so that the leap day comes last.
constexpr std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    // January and February belong to the year that began the March before.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // gives -400 / 400, era -1.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    // With months counted from March as 0, (153 * m + 2) / 5 is the number of days before month m:
    // 0 for March, 31 for April, 61 for May.
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // 719468 is the day count from 0000-03-01 to 1970-01-01. That date is year 1969 here: era 4,
    // year_of_era 369, day_of_year 306, day_of_era 135080, and 4 * 146097 + 135080 - 719468 is 0.
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The inverse of days_from_civil.
constexpr CivilDate civil_from_days(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 gives the year. On the era's
    // last day, 146096 - 100 + 4 - 1 is 145999, which gives year 399 and not 400.
    const unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Undoes the month formula of days_from_civil: day 30 gives 152 / 153, still March, and day 31
    // gives 157 / 153, April.
    const unsigned month_from_march = (5 * day_of_year + 2) / 153;
    const unsigned day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
    const unsigned month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
    return {static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Rounds down for a positive `b`. Second -1 divided by 86400 gives day -1, not 0, so times before
// 1970 fall on the right day and leave a second of day that is not negative.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - (a % b < 0 ? 1 : 0);
}

// Checks `text` from `offset` against `layout`, where "d" stands for a digit and "T" for "T" or "t".
Result<void> match_layout(std::string_view text, size_t offset, std::string_view layout) {
    for (size_t i = 0; i < layout.size(); ++i, ++offset) {
        char wanted = layout[i];
        std::string expected = wanted == 'd' ? "a digit" : std::string("'") + wanted + "'";
        if (offset >= text.size())
            return make_error("expected " + expected + " at offset " + std::to_string(offset) +
                              ", found the end of the text");
        char c = text[offset];
        bool matches = wanted == 'd' ? is_digit(c) : wanted == 'T' ? c == 'T' || c == 't' : c == wanted;
        if (!matches)
            return make_error("expected " + expected + " at offset " + std::to_string(offset));
    }
    return {};
}

// The digits at text[offset, offset + length), already known to be digits.
unsigned number_at(std::string_view text, size_t offset, size_t length) {
    unsigned value = 0;
    for (char c : text.substr(offset, length))
        value = value * 10 + static_cast<unsigned>(c - '0');
    return value;
}

// Reads two digits at `offset`, so match_layout must have accepted them before. Both limits must
// stay within two digits to suit the message and its small buffer.
Result<void> check_range(std::string_view text, size_t offset, std::string_view field, unsigned highest,
                         unsigned lowest = 0) {
    unsigned value = number_at(text, offset, 2);
    if (value >= lowest && value <= highest)
        return {};
    char range[16];
    std::snprintf(range, sizeof range, "%02u and %02u", lowest, highest);
    return make_error(std::string(field) + " " + std::string(text.substr(offset, 2)) + " is not between " +
                      range);
}

} // namespace

Result<DateTime> DateTime::parse_rfc3339(std::string_view text) {
    // Offsets:  0123456789012345678
    //           YYYY-MM-DDThh:mm:ss
    if (auto shape = match_layout(text, 0, "dddd-dd-ddTdd:dd:dd"); !shape)
        return shape.error();
    // The layout has fixed widths, so each field has a fixed offset from here on.
    const std::int64_t year = number_at(text, 0, 4);
    const unsigned month = number_at(text, 5, 2);
    const unsigned day = number_at(text, 8, 2);
    const unsigned hour = number_at(text, 11, 2);
    const unsigned minute = number_at(text, 14, 2);
    const unsigned second = number_at(text, 17, 2);
    if (auto checked = check_range(text, 5, "month", 12, 1); !checked)
        return checked.error();
    // Must follow the month check, since days_in_month needs a valid month. For "2023-02-29" the
    // message is "day 29 is not between 01 and 28 in 2023-02".
    if (auto checked = check_range(text, 8, "day", days_in_month(year, month), 1); !checked)
        return make_error(checked.error().message + " in " + std::string(text.substr(0, 7)));
    struct TimeField {
        size_t offset;
        std::string_view name;
        unsigned highest;
    };
    // Second 60 passes for now. Whether a leap second can occur there depends on the UTC offset,
    // which has not been read yet.
    for (auto [offset, name, highest] :
         {TimeField{11, "hour", 23}, TimeField{14, "minute", 59}, TimeField{17, "second", 60}})
        if (auto checked = check_range(text, offset, name, highest); !checked)
            return checked.error();

    size_t position = 19;
    std::uint32_t nanoseconds = 0;
    if (position < text.size() && text[position] == '.') {
        // At least one digit must follow the point. `position` moves past the point here, and the
        // loop below starts at that digit.
        if (auto digit = match_layout(text, ++position, "d"); !digit)
            return digit.error();
        for (std::uint32_t scale = 100'000'000; position < text.size() && is_digit(text[position]);
             ++position) {
            // ".25" adds 2 * 100'000'000 and 5 * 10'000'000, giving 250'000'000. From the tenth
            // digit on, `scale` is 0.
            nanoseconds += static_cast<std::uint32_t>(text[position] - '0') * scale;
            scale /= 10; // digits past nanoseconds add zero
        }
    }

    std::int32_t offset_minutes = 0;
    if (position < text.size() && (text[position] == 'Z' || text[position] == 'z')) {
        ++position;
    } else if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        const bool negative = text[position] == '-';
        // Steps over the sign, so the hour is at `position` and the minute at `position + 3`.
        if (auto shape = match_layout(text, ++position, "dd:dd"); !shape)
            return shape.error();
        if (auto checked = check_range(text, position, "offset hour", 23); !checked)
            return checked.error();
        if (auto checked = check_range(text, position + 3, "offset minute", 59); !checked)
            return checked.error();
        const auto minutes =
            static_cast<std::int32_t>(number_at(text, position, 2) * 60 + number_at(text, position + 3, 2));
        // The sign covers hours and minutes together: "-05:30" is -330.
        offset_minutes = negative ? -minutes : minutes;
        position += 5;
    } else {
        return make_error("expected 'Z', '+' or '-' at offset " + std::to_string(position) +
                          (position < text.size() ? "" : ", found the end of the text"));
    }
    if (position != text.size())
        return make_error("unexpected text after the date-time at offset " + std::to_string(position));

    const bool leap_second = second == 60;
    // Local time minus the offset is UTC: 01:00 at +02:00 is 23:00 on the day before. Second 60 is
    // counted as 59, because Unix time would give 60 to the next minute.
    std::int64_t unix_seconds = days_from_civil(year, month, day) * seconds_per_day +
                                std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 +
                                (leap_second ? 59 : second) - std::int64_t{offset_minutes} * 60;
    if (leap_second) {
        // A leap second is inserted after 23:59:59 UTC on the last day of a month, wherever the
        // local offset puts it; the next second must therefore start the first day of a month.
        const std::int64_t next_second = unix_seconds + 1;
        // For 2016-12-31T23:59:60Z the next second is 1483228800, exactly day 17167, which is
        // 2017-01-01, so it is accepted. The same time on December 30 leads to the 31st and fails.
        if (next_second % seconds_per_day != 0 ||
            civil_from_days(floor_div(next_second, seconds_per_day)).day != 1)
            return make_error(
                "second 60 is a leap second, which can only be 23:59:60 UTC on the last day of a month");
        // Replaces any fraction that was written, so 23:59:60 and 23:59:60.5 give the same
        // instant.
        nanoseconds = max_nanoseconds;
    }
    return DateTime{unix_seconds, nanoseconds, offset_minutes};
}

Result<std::string> DateTime::to_rfc3339() const {
    if (nanoseconds > max_nanoseconds)
        return make_error("nanoseconds " + std::to_string(nanoseconds) + " are not below one second");
    if (std::abs(offset_minutes) > max_offset_minutes)
        return make_error("offset of " + std::to_string(offset_minutes) + " minutes is beyond 23:59");
    // Compare before adding the offset so that extreme values cannot overflow.
    constexpr std::int64_t first_second = days_from_civil(0, 1, 1) * seconds_per_day;
    constexpr std::int64_t last_second = days_from_civil(10000, 1, 1) * seconds_per_day - 1;
    const std::int64_t offset_seconds = std::int64_t{offset_minutes} * 60;
    // The limits are on local time, so they move by the offset: at +01:00, an instant one hour
    // before year 0000 in UTC is still written as 0000-01-01T00:00:00.
    if (unix_seconds < first_second - offset_seconds || unix_seconds > last_second - offset_seconds)
        return make_error("the local year is outside 0000 to 9999");

    const std::int64_t local = unix_seconds + offset_seconds;
    const std::int64_t days = floor_div(local, seconds_per_day);
    const auto second_of_day = static_cast<unsigned>(local - days * seconds_per_day);
    const CivilDate date = civil_from_days(days);

    char buffer[64];
    int length = std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02u:%02u:%02u",
                               static_cast<long long>(date.year), date.month, date.day, second_of_day / 3600,
                               second_of_day / 60 % 60, second_of_day % 60);
    std::string out(buffer, static_cast<size_t>(length));
    if (nanoseconds != 0) {
        // Nine padded digits keep the place value: 5'000'000 is written ".005000000" and cut to
        // ".005". Since the fraction is not zero, a digit always remains after the point.
        std::snprintf(buffer, sizeof buffer, ".%09u", static_cast<unsigned>(nanoseconds));
        std::string fraction = buffer;
        out += fraction.substr(0, fraction.find_last_not_of('0') + 1);
    }
    if (offset_minutes == 0) {
        out += 'Z';
    } else {
        // The sign is written on its own. With -30 minutes the hour part is 0 and would lose it,
        // and the minute part would carry a second minus.
        const int magnitude = std::abs(offset_minutes);
        std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", offset_minutes < 0 ? '-' : '+', magnitude / 60,
                      magnitude % 60);
        out += buffer;
    }
    return out;
}

} // namespace kovel
