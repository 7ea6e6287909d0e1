#pragma once

#include "common/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace kovel {

// An instant together with the UTC offset it was written in, as an RFC 3339 date-time carries it.
struct DateTime {
    std::int64_t unix_seconds = 0;   // whole seconds since 1970-01-01T00:00:00Z, leap seconds not counted
    std::uint32_t nanoseconds = 0;   // 0 to 999'999'999, after unix_seconds
    std::int32_t offset_minutes = 0; // local time minus UTC; "Z", "+00:00" and "-00:00" are all 0

    // Parses the RFC 3339 date-time grammar: "T"/"t", "Z"/"z", any number of fraction digits (kept to
    // nanoseconds, further digits are dropped), calendar-checked dates. Unix time has no slot for a
    // leap second, so second 60 is accepted only where one can occur, 23:59:60 UTC on the last day of
    // a month, and stands for the last nanosecond before the next minute.
    static Result<DateTime> parse_rfc3339(std::string_view text);

    // Writes "YYYY-MM-DDThh:mm:ss" in the original offset, then "." and the fraction without trailing
    // zeros when it is not zero, then "Z" for offset zero or "+hh:mm"/"-hh:mm". Fails when the local
    // year is outside 0000 to 9999 or a field is out of range.
    Result<std::string> to_rfc3339() const;

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

} // namespace kovel
