/*
 * Runs the updater's settings parser, its manifest reader and its check command, and compares
 * values, error texts and the requests made. The settings and manifest tests call the parsing
 * functions directly on tables of JSON. The check tests share one local HTTP server for the suite,
 * while each test gets a new application on a fake backend. A check starts a new service with the
 * given endpoints, calls the command as window "main" and blocks until the answer comes back as
 * text. An offered update is then looked up by its `rid` in that window's resources. The server's
 * request log carries over between calls, so tests empty it before they count requests.
 */
#include "services/updater/manifest.hpp"
#include "services/updater/settings.hpp"
#include "services/updater/updater.hpp"
#include "shell/app.hpp"
#include "tests/shared/service_commands.hpp"
#include "tests/unit/config/test_context.hpp"
#include "tests/unit/services/updater_test_server.hpp"
#include "tests/unit/shell/fakes.hpp"

#include <future>
#include <gtest/gtest.h>

namespace kovel::services::updater {
namespace {

using json = nlohmann::json;

// Rows 0 and 1, and the http rows with the insecure flag set to true, are accepted; the others
// must fail with the exact text given.
TEST(UpdaterSettings, AreCheckedWhenTheServiceStarts) {
    const json pubkey = "cHVia2V5";
    struct Case {
        json settings;
        std::string error; // empty: accepted
    };
    // The scheme check covers the whole list: an https endpoint followed by an ftp one is still
    // refused. The insecure flag works under its camel-case and its hyphenated name, and false
    // counts the same as leaving it out. Variant names are case-sensitive, so `Passive` is refused
    // where `passive` is listed as valid. Null settings give the same error as an object without
    // `pubkey`.
    const Case cases[] = {
        {{{"pubkey", pubkey}}, ""},
        {{{"pubkey", pubkey},
          {"endpoints", {"https://u.test/latest.json"}},
          {"windows", {{"installMode", "quiet"}}}},
         ""},
        {{{"pubkey", pubkey}, {"endpoints", {"http://u.test/latest.json"}}},
         "The configured updater endpoint must use a secure protocol like `https`."},
        {{{"pubkey", pubkey}, {"endpoints", {"https://u.test/a", "ftp://u.test/b"}}},
         "The configured updater endpoint must use a secure protocol like `https`."},
        {{{"pubkey", pubkey},
          {"endpoints", {"http://u.test/a"}},
          {"dangerousInsecureTransportProtocol", true}},
         ""},
        {{{"pubkey", pubkey},
          {"endpoints", {"http://u.test/a"}},
          {"dangerous-insecure-transport-protocol", true}},
         ""},
        {{{"pubkey", pubkey},
          {"endpoints", {"http://u.test/a"}},
          {"dangerousInsecureTransportProtocol", false}},
         "The configured updater endpoint must use a secure protocol like `https`."},
        {{{"pubkey", pubkey}, {"windows", {{"installMode", "Passive"}}}},
         "unknown variant `Passive`, expected one of `basicUi`, `quiet`, `passive`"},
        {{{"pubkey", pubkey}, {"endpoints", {"latest.json"}}}, "relative URL without a base"},
        {{{"pubkey", pubkey}, {"endpoints", "https://u.test/a"}},
         "invalid type: string \"https://u.test/a\", expected a sequence"},
        {{{"pubkey", pubkey}, {"windows", {{"installerArgs", {"/a", 1}}}}},
         "invalid type: integer `1`, expected a string"},
        {{{"endpoints", json::array()}}, "missing field `pubkey`"},
        {nullptr, "missing field `pubkey`"},
    };
    // The settings are streamed on failure, since the rows have no names.
    for (const auto& c : cases) {
        auto parsed = parse_settings(&c.settings);
        EXPECT_EQ(parsed ? "" : parsed.error().message, c.error) << c.settings;
    }

    // Picks the row with `quiet` and one https endpoint by its index, so a row inserted before it
    // would break the checks below.
    auto full = parse_settings(&cases[1].settings);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->install_mode, InstallMode::Quiet);
    EXPECT_EQ(full->endpoints.at(0).href(), "https://u.test/latest.json");
    // No `installMode` is given here, which shows that the default is Passive even when `windows`
    // is present with other members.
    json args = {{"pubkey", pubkey}, {"windows", {{"installerArgs", {"/a", "b c"}}}}};
    EXPECT_EQ(parse_settings(&args)->install_mode, InstallMode::Passive);
    EXPECT_EQ(parse_settings(&args)->installer_args, (std::vector<std::string>{"/a", "b c"}));
}

// The expected text of the version, date and URL errors comes either from the parser itself or
// from a literal; the date error also gets a prefix naming `pub_date`.
TEST(UpdaterManifest, EveryReadingFailureHasItsMessage) {
    // A valid single-form package that lacks only `version`, so the first row fails for that
    // reason alone.
    const json package = {{"url", "https://d.test/a.zip"}, {"signature", "sig"}};
    // Works on a copy, so members added for one row do not leak into the next. A member with the
    // same name would be replaced.
    auto with = [&](json members) {
        json manifest = package;
        manifest.update(members);
        return manifest;
    };
    struct Case {
        json manifest;
        std::string error;
    };
    // The `url` and `signature` messages depend on where the member is missing: at the top level
    // they say the field was not set on the response, inside a `platforms` entry they say missing
    // field.
    const Case cases[] = {
        {package, "missing field `version`"},
        {with({{"version", 105}}), "invalid type: integer `105`, expected a string"},
        {with({{"version", "1.0"}}), SemVer::parse("1.0").error().message},
        {with({{"version", "1.0.5"}, {"pub_date", "yesterday"}}),
         "invalid value for `pub_date`: " + DateTime::parse_rfc3339("yesterday").error().message},
        {with({{"version", "1.0.5"}, {"notes", 5}}), "invalid type: integer `5`, expected a string"},
        {{{"version", "1.0.5"}, {"signature", "sig"}}, "the `url` field was not set on the updater response"},
        {{{"version", "1.0.5"}, {"url", "https://d.test/a.zip"}},
         "the `signature` field was not set on the updater response"},
        {{{"version", "1.0.5"}, {"url", "d.test/a.zip"}, {"signature", "s"}}, "relative URL without a base"},
        {{{"version", "1.0.5"}, {"platforms", {{"linux-x86_64", {{"signature", "s"}}}}}},
         "missing field `url`"},
        {{{"version", "1.0.5"}, {"platforms", {{"linux-x86_64", {{"url", "https://d.test/a"}}}}}},
         "missing field `signature`"},
        {json::array({1}), "invalid type: sequence, expected an update manifest object"},
    };
    for (const auto& c : cases) {
        // "accepted" stands for success and matches no expected error, so a manifest that is
        // wrongly read fails its row with a clear text.
        auto read = read_manifest(c.manifest);
        EXPECT_EQ(read ? "accepted" : read.error().message, c.error) << c.manifest;
    }
}

TEST(UpdaterManifest, AcceptsTheAliasLeadingVsNullsAndEitherForm) {
    // `name` stands in for `version`, and both leading v's are dropped while the build part stays:
    // "vv1.2.3+build.5" becomes "1.2.3+build.5". A null `platforms` counts as absent, so the
    // top-level pair is used, and the unknown `extra` is ignored.
    auto single = read_manifest({{"name", "vv1.2.3+build.5"},
                                 {"notes", nullptr},
                                 {"pub_date", nullptr},
                                 {"platforms", nullptr},
                                 {"url", "https://d.test/a.zip"},
                                 {"signature", "sig"},
                                 {"extra", {1, 2}}});
    ASSERT_TRUE(single) << single.error().message;
    EXPECT_EQ(single->version.to_string(), "1.2.3+build.5");
    // Null notes and dates read as absent, not as a type error.
    EXPECT_FALSE(single->notes || single->pub_date);
    // A single-form manifest has one package for every platform, so the key asked for has no
    // effect.
    EXPECT_EQ(single->package_for("anything")->url.href(), "https://d.test/a.zip");

    // With platforms, a broken top-level pair does not matter.
    auto per_platform =
        read_manifest({{"version", "1.2.3"},
                       {"url", "not a url"},
                       {"platforms", {{"linux-x86_64", {{"url", "https://d.test/l"}, {"signature", "l"}}}}}});
    ASSERT_TRUE(per_platform) << per_platform.error().message;
    EXPECT_EQ(per_platform->package_for("linux-x86_64")->signature, "l");
    // A missing platform is not a reading error: the manifest was accepted, and the failure comes
    // when the package is asked for. This lets a check compare versions first.
    EXPECT_EQ(per_platform->package_for("windows-x86_64").error().message,
              "the platform `windows-x86_64` was not found on the response `platforms` object");
}

// A `headers` argument: an array of [name, value] arrays.
json pairs(const std::vector<std::pair<std::string, std::string>>& headers) {
    // Arrays keep the order and repeated names, such as X-Token next to x-token, which a test
    // below relies on.
    json array = json::array();
    for (const auto& [name, value] : headers)
        array.push_back(json::array({name, value}));
    return array;
}

using testing::describe;

// The single form, with one package at the top level. The date has the fraction .500 and an offset
// so that the metadata test can see how it is written back.
json manifest(const std::string& version) {
    return {{"version", version},
            {"notes", "Fixes"},
            {"pub_date", "2020-06-22T19:25:57.500+02:00"},
            {"url", "https://d.test/single.zip"},
            {"signature", "single-sig"}};
}

json platform_manifest(const std::string& version, const std::string& key) {
    return {{"version", version},
            {"platforms", {{key, {{"url", "https://d.test/" + key + ".zip"}, {"signature", key}}}}}};
}

// The service in a test application; endpoints are served by one local server for the whole suite.
class UpdaterCheck : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The routes are fixed from then on, so tests
    // tell their requests apart by path and by emptying the log.
    static void SetUpTestSuite() {
        // Each path maps to the answer it gives. Paths that are not listed, such as /404, are used
        // by the tests for failing answers, and /redirect/N/ leads to a listed path after N
        // redirects.
        json routes = {
            {"/204", {{"status", 204}}},
            {"/500", {{"status", 500}, {"body", "oops"}}},
            {"/valid.json", {{"body", manifest("1.0.5")}}},
            {"/invalid.json", {{"body", {{"notes", "no version"}}}}},
            {"/not-json", {{"body", "<html>"}}},
            {"/cut-short.json", {{"body", manifest("1.0.5")}, {"truncated", true}}},
            {"/deep.json", {{"body", std::string(100000, '[') + std::string(100000, ']')}}},
            {"/windows-only-newer.json", {{"body", platform_manifest("1.0.5", "windows-x86_64")}}},
            {"/windows-only-same.json", {{"body", platform_manifest("1.0.4", "windows-x86_64")}}},
            {"/both-forms.json",
             {{"body",
               [] {
                   // Adds a top-level pair to a manifest that has a linux-x86_64 entry. The two
                   // URLs differ, so the test can see that the platform entry wins.
                   json both = platform_manifest("1.0.5", "linux-x86_64");
                   both.update({{"url", "https://d.test/top.zip"}, {"signature", "top"}});
                   return both;
               }()}}},
            {"/custom/latest.json", {{"body", platform_manifest("2.0.0", "custom")}}},
            {"/v/1.0.4/x86_64/linux/latest.json", {{"body", manifest("1.0.5")}}},
            {"/slow.json", {{"delay", 2}, {"body", manifest("1.0.5")}}},
            // Valid manifests padded with spaces: one exactly at the cap, one far beyond it.
            {"/at-the-cap.json", {{"body", manifest("1.0.5")}, {"pad_to", kMaxManifestBytes}}},
            {"/huge.json", {{"body", manifest("1.0.5")}, {"pad_to", 4 * kMaxManifestBytes}}},
        };
        // One manifest per version, at a path that holds the version as written: "v1.0.5" is
        // served at /version/v1.0.5.
        for (const char* version :
             {"1.0.4", "v1.0.5", "1.0.5-beta.1", "1.0.4-rc.1", "1.0.4+build.1", "1.0.3"})
            routes["/version/" + std::string(version)] = {{"body", manifest(version)}};
        server_ = new testing::UpdaterTestServer(routes);
    }
    static void TearDownTestSuite() {
        // The suite owns the server through a raw static pointer, so it is deleted here and not
        // with a fixture object.
        delete server_;
        server_ = nullptr;
    }

    // A new application per test means that resources from an earlier test are gone.
    void SetUp() override {
        auto app = shell::AppBuilder().build(testing::make_test_context(),
                                             std::make_unique<testing::FakeBackend>(platform_));
        ASSERT_TRUE(app);
        app_.emplace(std::move(*app));
        // The server outlives the tests, so requests left by the previous one are dropped before
        // this one counts its own.
        server_->take_requests();
    }

    static std::string at(const std::string& path) { return server_->url(path); }

    // Starts the service with these endpoints and calls check; returns the answer as text.
    std::string check(const std::vector<std::string>& endpoints, json args = json::object()) {
        // Each check replaces the service, but the application stays. Offers made by earlier
        // checks in the same test therefore remain in its resources and can still be looked up.
        service_ = make_service();
        // The flag is needed because tests use plain http endpoints, which the settings would
        // otherwise refuse at init.
        json settings = {
            {"pubkey", "cHVia2V5"}, {"endpoints", endpoints}, {"dangerousInsecureTransportProtocol", true}};
        auto started = service_->init(app_->handle(), &settings);
        // The "init error: " prefix separates settings refused at start from errors of the command
        // itself, which begin with "error: ".
        if (!started)
            return "init error: " + started.error().message;
        bridge::Invoke invoke;
        invoke.command = "plugin:updater|check";
        invoke.command_name = "check";
        invoke.payload = std::move(args);
        // The offer is stored under this label, and `update` looks it up under the same one.
        invoke.window_label = invoke.webview_label = "main";
        // The check runs on a thread of the service's own and answers from there.
        auto answer = std::make_shared<std::promise<std::string>>();
        // The responder shares ownership of the promise. If the wait below gives up, a late answer
        // still has a live promise to set after this function has returned.
        invoke.respond =
            bridge::Responder([answer](bridge::InvokeAnswer a) { answer->set_value(describe(a)); });
        EXPECT_TRUE(testing::run_command(*service_, invoke));
        auto answered = answer->get_future();
        // The limit turns a lost answer into a failed comparison instead of a test run that hangs.
        if (answered.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return "no answer";
        return answered.get();
    }

    // "null", "error: ...", or "update " + the offered version.
    std::string outcome(const std::vector<std::string>& endpoints, json args = json::object()) {
        std::string answer = check(endpoints, std::move(args));
        // Only an offer is answered with a JSON object, so the first character decides. {"rid": 1,
        // "version": "1.0.5"} becomes "update 1.0.5", while "null" and error texts pass through
        // unchanged.
        if (answer.starts_with("{"))
            return "update " + json::parse(answer).at("version").get<std::string>();
        return answer;
    }

    std::shared_ptr<UpdateResource> update(std::uint32_t rid) {
        // An unknown `rid`, or one of another type, records a failure and gives null.
        auto resource = app_->handle().resources("main")->get<UpdateResource>(rid);
        EXPECT_TRUE(resource);
        return resource ? *resource : nullptr;
    }

    static inline testing::UpdaterTestServer* server_ = nullptr;
    std::shared_ptr<testing::FakeBackend::Log> platform_ = std::make_shared<testing::FakeBackend::Log>();
    std::optional<shell::App> app_;
    // Declared after `app_` and so destroyed before it; the service was given a handle to that
    // application at init.
    std::unique_ptr<shell::Service> service_;
};

// A network failure, a non-2xx status or an invalid manifest moves the search to the next
// endpoint. A 204, a readable manifest, or a body that cannot be received or decoded ends it.
TEST_F(UpdaterCheck, EndpointsAreTriedInOrderAndTheRightAnswerEndsTheSearch) {
    // Nothing listens on this port, so the connection is refused and the server's log never shows
    // the attempt.
    const std::string dead_port = std::to_string(testing::closed_port());
    const std::string unreachable = "http://127.0.0.1:" + dead_port + "/latest.json";
    struct Case {
        const char* what;
        std::vector<std::string> endpoints;
        std::string outcome; // a trailing "*" compares only the text before it
        std::vector<std::string> paths_asked;
    };
    // When the search runs out, an earlier network or manifest error is reported and a later bad
    // status does not hide it; the general message appears when there were only bad statuses. The
    // deep body is 100000 opening brackets, so the 513th, at byte 513, is the first past the limit
    // of 512. A missing platform entry matters only for a newer version: 1.0.4 equals the running
    // version and gives "null".
    const Case cases[] = {
        {"204 first: no update, the second is not asked", {at("/204"), at("/valid.json")}, "null", {"/204"}},
        {"500 then valid", {at("/500"), at("/valid.json")}, "update 1.0.5", {"/500", "/valid.json"}},
        {"unreachable then 404: the network error",
         {unreachable, at("/404")},
         "error: Failed to connect to 127.0.0.1 port " + dead_port + " *",
         {"/404"}},
        {"only non-2xx answers",
         {at("/404"), at("/500")},
         "error: Could not fetch a valid release JSON from the remote",
         {"/404", "/500"}},
        {"invalid then valid",
         {at("/invalid.json"), at("/valid.json")},
         "update 1.0.5",
         {"/invalid.json", "/valid.json"}},
        {"valid then never asked", {at("/valid.json"), at("/500")}, "update 1.0.5", {"/valid.json"}},
        {"invalid then 500: the manifest error",
         {at("/invalid.json"), at("/500")},
         "error: missing field `version`",
         {"/invalid.json", "/500"}},
        {"not JSON first: fails at once",
         {at("/not-json"), at("/valid.json")},
         "error: error decoding response body*",
         {"/not-json"}},
        {"body cut short: fails at once",
         {at("/cut-short.json"), at("/valid.json")},
         "error: transfer closed with 100 bytes remaining to read",
         {"/cut-short.json"}},
        {"nested deeper than any manifest: fails at once, without exhausting the stack",
         {at("/deep.json"), at("/valid.json")},
         "error: error decoding response body: parse error at byte 513: nesting deeper than 512 levels",
         {"/deep.json"}},
        {"no platform entry, newer",
         {at("/windows-only-newer.json")},
         "error: the platform `linux-x86_64` was not found on the response `platforms` object",
         {"/windows-only-newer.json"}},
        {"no platform entry, not newer",
         {at("/windows-only-same.json")},
         "null",
         {"/windows-only-same.json"}},
        {"a manifest of 1 MiB", {at("/at-the-cap.json")}, "update 1.0.5", {"/at-the-cap.json"}},
        {"a manifest over 1 MiB: fails at once",
         {at("/huge.json"), at("/valid.json")},
         "error: the update manifest is larger than the limit of 1048576 bytes",
         {"/huge.json"}},
        {"ten redirects", {at("/redirect/10/valid.json")}, "update 1.0.5", {}},
        {"eleven redirects", {at("/redirect/11/valid.json")}, "error: Maximum (10) redirects followed", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string got = outcome(c.endpoints);
        // "error: abc*" accepts any text that begins with "error: abc". It is used where the rest
        // of the message varies, such as a connection time.
        if (c.outcome.ends_with('*'))
            EXPECT_TRUE(got.starts_with(c.outcome.substr(0, c.outcome.size() - 1))) << got;
        else
            EXPECT_EQ(got, c.outcome);
        std::vector<std::string> asked;
        // Taking the requests also empties the log, so this must run for each row, even one that
        // does not compare paths; otherwise the next row would see them.
        for (const auto& request : server_->take_requests())
            asked.push_back(request.at("path"));
        // The redirect rows leave the list empty, since their requests include the intermediate
        // hops.
        if (!c.paths_asked.empty()) {
            EXPECT_EQ(asked, c.paths_asked);
        }
    }
}

// The running version is 1.0.4. A pre-release sorts below its release, so 1.0.4-rc.1 is older but
// 1.0.5-beta.1 is newer. Build metadata counts here: 1.0.4+build.1 is offered over 1.0.4, although
// SemVer precedence ignores that part.
TEST_F(UpdaterCheck, OnlyAStrictlyGreaterVersionIsOffered) {
    const std::pair<const char*, const char*> cases[] = {
        {"1.0.4", "null"},
        {"v1.0.5", "update 1.0.5"},
        {"1.0.5-beta.1", "update 1.0.5-beta.1"},
        {"1.0.4-rc.1", "null"},
        {"1.0.4+build.1", "update 1.0.4+build.1"},
        {"1.0.3", "null"},
    };
    for (const auto& [version, expected] : cases)
        EXPECT_EQ(outcome({at("/version/" + std::string(version))}), expected) << version;
}

TEST_F(UpdaterCheck, MetadataMembersInOrderAndTheResourceHoldsTheOffer) {
    std::string answer =
        check({at("/valid.json")},
              {{"headers", pairs({{"X-Token", "a"}, {"accept", "text/html"}, {"x-token", "b"}})},
               {"proxy", nullptr},
               {"timeout", 5000}});
    // Plain `json` sorts its members by name; the ordered type keeps them as sent, which the
    // comparison of member names needs.
    auto metadata = nlohmann::ordered_json::parse(answer);
    std::vector<std::string> members;
    for (const auto& [key, value] : metadata.items())
        members.push_back(key);
    EXPECT_EQ(members,
              (std::vector<std::string>{"rid", "currentVersion", "version", "date", "body", "rawJson"}));
    EXPECT_EQ(metadata["currentVersion"], "1.0.4");
    // The offset is kept and trailing zeros of the fraction are dropped: 57.500 becomes 57.5.
    EXPECT_EQ(metadata["date"], "2020-06-22T19:25:57.5+02:00");
    EXPECT_EQ(metadata["body"], "Fixes");
    // Compares the text, so the member order counts too. `manifest` returns a sorted object, and
    // converting it keeps that order.
    EXPECT_EQ(metadata["rawJson"].dump(), nlohmann::ordered_json(manifest("1.0.5")).dump());

    auto resource = update(metadata["rid"].get<std::uint32_t>());
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->download_url.href(), "https://d.test/single.zip");
    EXPECT_EQ(resource->signature, "single-sig");
    // The default target is the bare system name, while the platform key looked up in a manifest
    // also has the architecture, as in linux-x86_64.
    EXPECT_EQ(resource->target, "linux");
    EXPECT_EQ(resource->product_name, "Kovel Connect");
    EXPECT_FALSE(resource->arguments.empty());
    // Header names match without regard to case. The later x-token replaces the value a with b but
    // keeps the first spelling and place. The stored `accept` is still the page's own; only the
    // request for the manifest changes it.
    EXPECT_EQ(resource->headers, (HttpHeaders{{"X-Token", "b"}, {"accept", "text/html"}}));

    // The request carried the page's headers, with Accept replaced, and the updater's User-Agent.
    auto requests = server_->take_requests();
    ASSERT_EQ(requests.size(), 1u);
    // Collects a list per name, so a header sent twice would show up as two values and fail the
    // comparisons.
    std::map<std::string, std::vector<std::string>> sent;
    for (const auto& header : requests[0]["headers"])
        sent[header[0].get<std::string>()].push_back(header[1]);
    EXPECT_EQ(sent["X-Token"], std::vector<std::string>{"b"});
    EXPECT_EQ(sent["accept"], std::vector<std::string>{"application/json"});
    EXPECT_EQ(sent["User-Agent"], std::vector<std::string>{std::string(kUserAgent)});

    // Each offering check adds a resource of its own.
    auto second = json::parse(check({at("/valid.json")}));
    // Both offers are held by the same application, so equal ids would mean that one had replaced
    // the other.
    EXPECT_NE(second["rid"], metadata["rid"]);
    EXPECT_EQ(second["date"], "2020-06-22T19:25:57.5+02:00");
}

TEST_F(UpdaterCheck, PlatformEntryTargetAndPlaceholders) {
    auto both = json::parse(check({at("/both-forms.json")}));
    EXPECT_EQ(update(both["rid"])->download_url.href(), "https://d.test/linux-x86_64.zip");
    EXPECT_EQ(update(both["rid"])->signature, "linux-x86_64");

    // A target given by the page is used as it stands, both in the placeholder and as the platform
    // key, with no architecture added: the request goes to /custom/latest.json and the entry is
    // "custom".
    auto custom = json::parse(check({at("/{{target}}/latest.json")}, {{"target", "custom"}}));
    EXPECT_EQ(custom["version"], "2.0.0");
    EXPECT_EQ(update(custom["rid"])->target, "custom");
    EXPECT_EQ(update(custom["rid"])->download_url.href(), "https://d.test/custom.zip");
    // Drops the requests of the two checks above, so that exactly one is left to examine below.
    server_->take_requests();

    // Placeholders are filled in the path and in the query, also when one occurs twice:
    // `{{current_version}}` becomes 1.0.4 in both places.
    EXPECT_EQ(
        outcome({at(
            "/v/{{current_version}}/{{arch}}/{{target}}/latest.json?v={{current_version}}&t={{target}}")}),
        "update 1.0.5");
    auto requests = server_->take_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], "/v/1.0.4/x86_64/linux/latest.json");
    EXPECT_EQ(requests[0]["query"], "v=1.0.4&t=linux");
}

TEST_F(UpdaterCheck, TimeoutAndProxyApplyToTheRequests) {
    // The server delays this answer for longer than the timeout allows, so the request is given up
    // before the manifest arrives.
    std::string timed_out = outcome({at("/slow.json")}, {{"timeout", 300}});
    EXPECT_TRUE(timed_out.starts_with("error: Operation timed out after")) << timed_out;
    // The timed-out request may be in the log and would spoil the count of one below.
    server_->take_requests();

    // The host does not exist: only the proxy can answer.
    EXPECT_EQ(outcome({"http://updates.invalid/valid.json"}, {{"proxy", server_->url("/")}}), "update 1.0.5");
    auto requests = server_->take_requests();
    ASSERT_EQ(requests.size(), 1u);
    // The test server plays the proxy as well: it sees the request marked as proxied, with the
    // original host name kept.
    EXPECT_TRUE(requests[0]["proxied"].get<bool>());
    EXPECT_EQ(requests[0]["host"], "updates.invalid");

    // The endpoint itself is reachable here, so the empty log shows that a failed proxy does not
    // lead to a direct connection.
    const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    std::string refused = outcome({at("/valid.json")}, {{"proxy", dead_proxy}});
    EXPECT_TRUE(refused.starts_with("error: Failed to connect to 127.0.0.1 port")) << refused;
    EXPECT_TRUE(server_->take_requests().empty());
}

// Each of these must fail before a request goes out, which the empty log at the end confirms for
// the whole table.
TEST_F(UpdaterCheck, ArgumentAndSettingErrors) {
    struct Case {
        std::vector<std::string> endpoints;
        json args;
        std::string answer;
    };
    const std::vector<std::string> one = {at("/valid.json")};
    // The line break in the X-A value would start a second header if it were sent. Wrong argument
    // shapes name the argument and the command, while bad header text and bad proxy URLs give the
    // bare parser message. An empty endpoint list passes init and fails only at the check; a
    // malformed endpoint already fails at init.
    const Case cases[] = {
        {one, {{"headers", pairs({{"bad name", "x"}})}}, "error: invalid HTTP header name"},
        {one, {{"headers", pairs({{"", "x"}})}}, "error: invalid HTTP header name"},
        {one, {{"headers", pairs({{"X-A", "a\r\nX-B: b"}})}}, "error: failed to parse header value"},
        {one,
         {{"headers", "x"}},
         "error: invalid args `headers` for command `check`: invalid type: string \"x\", expected a "
         "sequence"},
        {one,
         {{"headers", json::array({json::array({"X-A"})})}},
         "error: invalid args `headers` for command `check`: invalid length 1, expected a tuple of size 2"},
        {one,
         {{"timeout", -1}},
         "error: invalid args `timeout` for command `check`: integer `-1` is out of range"},
        {one, {{"proxy", "http://[::1/"}}, "error: " + Url::parse("http://[::1/").error().message},
        {one, {{"proxy", "no scheme"}}, "error: relative URL without a base"},
        {{}, json::object(), "error: Updater does not have any endpoints set."},
        {{"http://[::1/x"}, json::object(), "init error: " + Url::parse("http://[::1/x").error().message},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check(c.endpoints, c.args), c.answer) << c.args;
    EXPECT_TRUE(server_->take_requests().empty());
}

} // namespace
} // namespace kovel::services::updater
