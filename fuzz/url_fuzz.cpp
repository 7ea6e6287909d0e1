// libFuzzer target for the URL parser, the URL Pattern engine and label globs.
//
// The input is split at its first line break: the text before it is used as a URL pattern and as a
// glob, the text after it as a URL and as a label (without a line break, the whole input is both).
// Besides not crashing, a parsed URL must survive a round trip: parsing its serialization gives the
// same URL.

#include "common/glob.hpp"
#include "common/url.hpp"
#include "common/url_pattern.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kovel {
namespace {

[[noreturn]] void fail(const char* what, std::string_view input, std::string_view detail) {
    std::fprintf(stderr, "%s\n  input:  %.*s\n  detail: %.*s\n", what, static_cast<int>(input.size()),
                 input.data(), static_cast<int>(detail.size()), detail.data());
    std::abort();
}

void check_round_trip(std::string_view input, const Url& url) {
    const std::string href = url.href();
    auto reparsed = Url::parse(href);
    if (!reparsed)
        fail("the serialization of a parsed URL does not parse", input,
             href + ": " + reparsed.error().message);
    if (!(*reparsed == url))
        fail("re-parsing the serialization gives another URL", input, href + " -> " + reparsed->href());
}

void exercise_pattern(const Result<UrlPattern>& pattern, const Result<Url>& url, std::string_view url_text) {
    if (!pattern)
        return;
    if (url)
        (void)pattern->matches(*url);
    (void)pattern->matches(url_text);
}

void fuzz_one(std::string_view input) {
    const auto line_break = input.find('\n');
    const std::string_view pattern_text =
        line_break == std::string_view::npos ? input : input.substr(0, line_break);
    const std::string_view subject =
        line_break == std::string_view::npos ? input : input.substr(line_break + 1);

    const auto url = Url::parse(subject);
    if (url) {
        check_round_trip(subject, *url);
        (void)url->origin();
    }
    exercise_pattern(UrlPattern::compile(pattern_text), url, subject);
    exercise_pattern(UrlPattern::compile_standard(pattern_text), url, subject);

    if (auto glob = Glob::compile(pattern_text))
        (void)glob->matches(subject);
}

} // namespace
} // namespace kovel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kovel::fuzz_one(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
