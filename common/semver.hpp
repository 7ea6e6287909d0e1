#pragma once

#include "common/result.hpp"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kovel {

// A Semantic Versioning 2.0 version.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release; // dot-separated identifiers after "-"
    std::vector<std::string> build;       // dot-separated identifiers after "+"

    static Result<SemVer> parse(std::string_view text);
    std::string to_string() const;

    // Precedence order; build metadata breaks ties last, compared like pre-release identifiers.
    friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
    friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

} // namespace kovel
