/*
 * Reads, writes and orders semantic versions. Parsing works from the back: build metadata is cut
 * off at the first "+", the pre-release at the first "-" of what remains, and three numbers must
 * be left. Identifiers stay text, so writing gives them back unchanged, leading zeros included.
 * Ordering goes through the numbers, then the pre-release, then the build metadata, and stops at
 * the first difference.
 */
#include "common/semver.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace kovel {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

Result<std::uint64_t> parse_number(std::string_view s, std::string_view what) {
    if (!is_digits(s))
        return make_error("invalid " + std::string(what) + " version number: \"" + std::string(s) + "\"");
    // "0" is accepted, "01" is not.
    if (s.size() > 1 && s[0] == '0')
        return make_error("invalid leading zero in " + std::string(what) + " version number");
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // With only digits in the text, the conversion can fail only by overflow: 18446744073709551615
    // is the largest value accepted.
    if (ec != std::errc() || end != s.data() + s.size())
        return make_error("value of " + std::string(what) + " version number exceeds u64::MAX");
    return value;
}

// Splits at dots and checks each part. `numeric_without_zero` refuses leading zeros in parts that
// are all digits: the pre-release "01" fails, while "01" as build metadata and "0a" in either
// place pass.
Result<std::vector<std::string>> parse_identifiers(std::string_view s, bool numeric_without_zero,
                                                   std::string_view what) {
    std::vector<std::string> identifiers;
    size_t start = 0;
    for (;;) {
        size_t dot = s.find('.', start);
        std::string_view part =
            s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Catches "a..b", a dot at either end, and nothing at all after the "-" or "+", as in
        // "1.0.0-".
        if (part.empty())
            return make_error("empty identifier segment in " + std::string(what));
        if (!std::all_of(part.begin(), part.end(), is_identifier_char))
            return make_error("unexpected character in " + std::string(what) + " identifier");
        if (numeric_without_zero && is_digits(part) && part.size() > 1 && part[0] == '0')
            return make_error("invalid leading zero in " + std::string(what) + " identifier");
        identifiers.emplace_back(part);
        if (dot == std::string_view::npos)
            return identifiers;
        start = dot + 1;
    }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    bool a_numeric = is_digits(a), b_numeric = is_digits(b);
    // Numbers are compared as text, so their length is not limited by an integer type. Zeros in
    // front are dropped but the last digit is kept: "000" becomes "0", and "007" equals "7".
    // Versions that differ only in such zeros therefore compare equal, though their text differs.
    if (a_numeric && b_numeric) {
        // Build metadata may carry leading zeros; without them a longer number is the larger one.
        auto x = std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size() - 1));
        auto y = std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size() - 1));
        if (x.size() != y.size())
            return x.size() <=> y.size();
        return x.compare(y) <=> 0;
    }
    // A number ranks below an identifier with letters or hyphens: 1.0.0-1 comes before
    // 1.0.0-alpha.
    if (a_numeric != b_numeric)
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (auto order = compare_identifier(a[i], b[i]); order != 0)
            return order;
    // When one list begins with the whole of the other, the longer is greater: alpha comes before
    // alpha.1.
    return a.size() <=> b.size();
}

// Parsed identifiers are never empty, so an empty `out` means the first part, which gets no dot.
std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts)
        out += (out.empty() ? "" : ".") + part;
    return out;
}

} // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
    if (text.empty())
        return make_error("empty string, expected a semver version");
    SemVer version;
    // The build metadata must go first, since it may contain hyphens: in "1.0.0+a-b" the "-" does
    // not start a pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        auto build = parse_identifiers(text.substr(plus + 1), false, "build metadata");
        if (!build)
            return build.error();
        version.build = std::move(*build);
        text = text.substr(0, plus);
    }
    // Only the first hyphen separates. Later ones belong to the identifiers, so "1.0.0-a-b" has
    // the pre-release "a-b".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        auto pre = parse_identifiers(text.substr(dash + 1), true, "pre-release");
        if (!pre)
            return pre.error();
        version.pre_release = std::move(*pre);
        text = text.substr(0, dash);
    }
    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    const char* names[] = {"major", "minor", "patch"};
    for (int i = 0; i < 3; ++i) {
        size_t dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos))
            return make_error("unexpected version format, expected major.minor.patch");
        auto number = parse_number(text.substr(0, dot), names[i]);
        if (!number)
            return number.error();
        *fields[i] = *number;
        text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    }
    return version;
}

std::string SemVer::to_string() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty())
        out += "-" + join(pre_release);
    if (!build.empty())
        out += "+" + join(build);
    return out;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
    if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0)
        return order;
    // A version without a pre-release ranks above one that has it: 1.0.0-rc.1 comes before 1.0.0.
    // This must be settled before the lists are compared, where the empty one would come out
    // lower.
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto order = compare_identifiers(a.pre_release, b.pre_release); order != 0)
        return order;
    // Here an empty list does rank lower: 1.0.0 comes before 1.0.0+1. operator== relies on this
    // result, so versions with different build metadata are normally unequal.
    return compare_identifiers(a.build, b.build);
}

} // namespace kovel
