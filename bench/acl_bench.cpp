// Cost of the access check that runs on every call from a page, and of its building blocks.

#include "common/glob.hpp"
#include "common/url.hpp"
#include "common/url_pattern.hpp"
#include "config/acl.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <iostream>
#include <string_view>

namespace kovel::config {
namespace {

constexpr DeploymentValues kProduction{
    .service_domain = "kovelconnect.com",
    .remote_url = "https://app.kovelconnect.com/",
    .update_endpoint = "https://releases.kovelconnect.com/desktop/latest.json",
    .update_pubkey = "",
    .dev_host = "192.168.1.50",
    .version = "1.0.4",
};

const AccessControl& table() {
    static const AccessControl acl = [] {
        auto built = AccessControl::build(kProduction);
        if (!built) {
            std::cerr << "cannot build the access table: " << built.error().message << "\n";
            std::abort();
        }
        return std::move(built).value();
    }();
    return acl;
}

Url parse_or_die(std::string_view text) {
    auto url = Url::parse(text);
    if (!url) {
        std::cerr << text << ": " << url.error().message << "\n";
        std::abort();
    }
    return std::move(url).value();
}

// One check per iteration; the run is marked as failed if the decision is not `expect_allowed`, so
// that each benchmark measures the path its name promises.
void run_check(benchmark::State& state, const CallOrigin& origin, bool expect_allowed) {
    const AccessControl& acl = table();
    constexpr std::string_view command = "plugin:window|hide";
    if (static_cast<bool>(acl.check(command, "main", "main", origin)) != expect_allowed) {
        state.SkipWithError("the check decided otherwise than this benchmark assumes");
        return;
    }
    for (auto _ : state) {
        auto match = acl.check(command, "main", "main", origin);
        benchmark::DoNotOptimize(match);
    }
}

void BM_CheckRemoteAllowed(benchmark::State& state) {
    run_check(state, CallOrigin::remote(parse_or_die("https://app.kovelconnect.com/dashboard?tab=1")), true);
}
BENCHMARK(BM_CheckRemoteAllowed);

// A foreign page: every remote grant is tried and none matches.
void BM_CheckRemoteRefused(benchmark::State& state) {
    run_check(state, CallOrigin::remote(parse_or_die("https://kovelconnect.com.evil.net/")), false);
}
BENCHMARK(BM_CheckRemoteRefused);

void BM_CheckLocal(benchmark::State& state) {
    run_check(state, CallOrigin::local(), true);
}
BENCHMARK(BM_CheckLocal);

void BM_ParseOrigin(benchmark::State& state) {
    for (auto _ : state) {
        auto url = Url::parse("https://app.kovelconnect.com/");
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(BM_ParseOrigin);

void BM_PatternMatch(benchmark::State& state) {
    auto pattern = UrlPattern::compile("https://*.kovelconnect.com");
    if (!pattern) {
        state.SkipWithError(pattern.error().message.c_str());
        return;
    }
    const Url url = parse_or_die("https://app.kovelconnect.com/dashboard?tab=1");
    for (auto _ : state) {
        bool matched = pattern->matches(url);
        benchmark::DoNotOptimize(matched);
    }
}
BENCHMARK(BM_PatternMatch);

// The label test of every grant: glob_match compiles its pattern on each call...
void BM_LabelGlobMatch(benchmark::State& state) {
    for (auto _ : state) {
        bool matched = glob_match("main", "main");
        benchmark::DoNotOptimize(matched);
    }
}
BENCHMARK(BM_LabelGlobMatch);

// ...while a compiled glob only matches.
void BM_CompiledGlobMatch(benchmark::State& state) {
    auto glob = Glob::compile("main");
    if (!glob) {
        state.SkipWithError(glob.error().message.c_str());
        return;
    }
    for (auto _ : state) {
        bool matched = glob->matches("main");
        benchmark::DoNotOptimize(matched);
    }
}
BENCHMARK(BM_CompiledGlobMatch);

} // namespace
} // namespace kovel::config
