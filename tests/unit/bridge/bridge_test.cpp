/*
 * Drives the bridge between page scripts and native commands through both of its entrances:
 * requests to the ipc scheme and messages posted by the page. A fake host supplies the command
 * table, collects worker tasks and records the scripts the bridge wants evaluated, so results can
 * be read without a web view. Scheme calls are answered through a response callback; posted calls
 * are answered by a script, which either carries the result or fetches it from the shared channel
 * data. The later tests cover script generation, channels and the injected start scripts on their
 * own.
 */
#include "bridge/bridge.hpp"
#include "bridge/names.hpp"
#include "shell/service.hpp"
#include "tests/unit/config/test_context.hpp"
#include "tests/unit/shell/fakes.hpp"

#include <deque>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

namespace kovel::bridge {
namespace {

// A service that knows "hide" (answers null), "title" (an object) and "inner_size" (bytes, from the
// workers), and commands that fail.
class FakeWindowService final : public shell::Service {
public:
    std::string_view name() const override { return "window"; }
    std::vector<Command> commands() override {
        auto on = [](std::string_view name, RunsOn runs_on, std::function<void(const Invoke&)> run) {
            return Command{name, runs_on, std::move(run)};
        };
        return {
            on("hide", RunsOn::UiThread, [](const Invoke& invoke) { invoke.resolve(nullptr); }),
            on("title", RunsOn::UiThread,
               [](const Invoke& invoke) {
                   // Echoes how the bridge classified the caller, so a test can see whether an
                   // Origin header was taken as local or remote.
                   invoke.resolve({{"title", "Kovel Connect"},
                                   {"origin", invoke.origin.is_local() ? "local" : "remote"}});
               }),
            on("inner_size", RunsOn::Workers,
               [](const Invoke& invoke) {
                   invoke.resolve_bytes({1, 2, 3});
               }),
            on("is_visible", RunsOn::UiThread,
               [](const Invoke& invoke) { invoke.answer(invoke.arg<std::string>("label")); }),
            on("minimize", RunsOn::Workers, [](const Invoke&) { throw std::bad_alloc(); }),
            on("is_focused", RunsOn::UiThread,
               [](const Invoke& invoke) {
                   // Answers first and throws afterwards, so the bridge has to swallow the
                   // exception without sending a second answer.
                   invoke.resolve(nullptr);
                   throw std::runtime_error("late failure");
               }),
        };
    }
};

// Stands in for the application around the bridge. Apart from tasks a test holds back, work runs
// synchronously on the calling thread, so results are ready when the bridge call returns.
class FakeHost final : public BridgeHost {
public:
    const config::AppContext& context() const override { return context_; }
    Result<std::shared_ptr<const Command>> find_command(std::string_view service,
                                                        std::string_view command) const override {
        if (service != "window")
            return make_error("plugin " + std::string(service) + " not found");
        // The returned pointer shares ownership of the whole vector but points at one element, so
        // the command stays valid for as long as a caller holds it, even on a worker.
        for (const auto& candidate : *commands_)
            if (candidate.name == command)
                return std::shared_ptr<const Command>(commands_, &candidate);
        return make_error("Command " + std::string(command) + " not found");
    }
    // Runs at once unless the test holds the workers back.
    void run_on_workers(std::function<void()> task) override {
        // The task is queued before hold_workers is looked at, so held tasks keep their order and
        // can be counted through worker_tasks.
        worker_tasks.push_back(std::move(task));
        if (!hold_workers)
            run_workers();
    }
    void run_workers() {
        while (!worker_tasks.empty()) {
            // The task is moved out and popped before it runs. A task that queues another one
            // re-enters this loop, and must not find itself at the front again.
            auto task = std::move(worker_tasks.front());
            worker_tasks.pop_front();
            task();
        }
    }
    void evaluate_script(const std::string& label, std::string script) override {
        scripts.emplace_back(label, std::move(script));
    }
    // A single label exists; another one plays the part of a web view that has been closed.
    bool has_webview(const std::string& label) const override { return label == "main"; }
    ChannelData& channel_data() override { return data_; }

    std::vector<std::pair<std::string, std::string>> scripts;
    bool hold_workers = false;
    std::deque<std::function<void()>> worker_tasks;

private:
    config::AppContext context_ = testing::make_test_context();
    std::shared_ptr<shell::Service> service_ = std::make_shared<FakeWindowService>();
    // Built from service_, which must therefore be declared above it: members are initialised in
    // declaration order. The vector is const, so the element pointers given out by find_command
    // stay valid.
    std::shared_ptr<const std::vector<Command>> commands_ =
        std::make_shared<const std::vector<Command>>(service_->commands());
    ChannelData data_;
};

constexpr std::string_view kKey = "0123456789abcdefghij";

// Builds a well-formed call that tests then spoil in one place. The default origin is a remote
// page that the test context grants access to; the same host with port 5174 is refused.
HttpRequest call_request(std::string command, std::string body = "{}",
                         std::string origin = "http://localhost:5173") {
    HttpRequest request{"POST", "ipc://localhost/" + command, {}, {body.begin(), body.end()}, {}};
    // Tests change entries by position: index 0 is the content type and index 3 the invoke key.
    // Keep this order when adding headers.
    request.headers = {{"Content-Type", "application/json"},
                       {"Kovel-Callback", "11"},
                       {"Kovel-Error", "22"},
                       {"Kovel-Invoke-Key", std::string(kKey)},
                       {"Origin", std::move(origin)}};
    return request;
}

// Separates "not answered" from an empty answer, and counts the answers so that a duplicate shows
// up.
struct Answer {
    bool answered = false;
    int answers = 0;
    HttpResponse response;
    std::string body() const { return {response.body.begin(), response.body.end()}; }
    // A missing header gives an empty string, which matches neither "ok" nor "error". Plain-text
    // failures can thus be told from command results.
    std::string status_header() const {
        auto* value = response.header(names::kResponseHeader);
        return value ? *value : "";
    }
};

// The callback writes to a local by reference, so the request must be answered before this returns
// or not at all. With workers held back, a test has to pass its own callback whose target outlives
// the task.
Answer send(Bridge& bridge, const HttpRequest& request, const std::string& webview = "main") {
    Answer answer;
    bridge.handle_scheme_request(request, webview, [&](HttpResponse r) {
        answer.answered = true;
        ++answer.answers;
        answer.response = std::move(r);
    });
    return answer;
}

// GoogleTest makes a new fixture for each test, so scripts, queued tasks and channel data start
// empty.
struct Fixture : ::testing::Test {
    FakeHost host;
    // The bridge is given the host, so host is declared first: it is constructed earlier and
    // destroyed later.
    Bridge bridge{std::string(kKey), testing::kLinuxPagePlatform, host};
};

using SchemeTransport = Fixture;

TEST_F(SchemeTransport, AnswersCommandsWithStatusHeaders) {
    // The path is percent-encoded here, %3A for the colon and %7C for the bar. The calls below
    // send both characters raw, and the two forms must reach the same command table.
    auto ok = send(bridge, call_request("plugin%3Awindow%7Chide"));
    ASSERT_TRUE(ok.answered);
    EXPECT_EQ(ok.response.status, 200);
    EXPECT_EQ(ok.body(), "null");
    EXPECT_EQ(ok.status_header(), "ok");
    EXPECT_EQ(*ok.response.header("Content-Type"), "application/json");
    EXPECT_EQ(*ok.response.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(*ok.response.header("Access-Control-Expose-Headers"), "Kovel-Response");

    // A bytes answer keeps its raw body and is marked as an octet stream, where other results are
    // sent as JSON text.
    auto bytes = send(bridge, call_request("plugin:window|inner_size"));
    EXPECT_EQ(*bytes.response.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(bytes.response.body, (std::vector<std::uint8_t>{1, 2, 3}));

    auto local = send(bridge, call_request("plugin:window|title", "{}", "kovel://localhost"));
    EXPECT_EQ(nlohmann::json::parse(local.body())["origin"], "local");
    auto remote = send(bridge, call_request("plugin:window|title"));
    EXPECT_EQ(nlohmann::json::parse(remote.body())["origin"], "remote");
}

TEST_F(SchemeTransport, RejectsWithThePageFacingTexts) {
    struct Case {
        std::string command, body, origin, error;
    };
    // The rows also pin the order of the checks. Access comes before lookup: "plugin:nope|x" names
    // no service, yet it is refused rather than "not found". Names that pass, such as os|locale,
    // then fail in the lookup. A command without the plugin prefix skips the access table, and so
    // does the channel fetch, which gets as far as its missing id header even from an origin with
    // no grants.
    for (const auto& c : std::vector<Case>{
             {"plugin:window|set_title", "{}", "http://localhost:5173",
              "Command plugin:window|set_title not allowed by ACL"},
             {"plugin:window|hide", "{}", "https://evil.example",
              "Command plugin:window|hide not allowed by ACL"},
             {"plugin:window|hide", "{}", "http://localhost:5174",
              "Command plugin:window|hide not allowed by ACL"},
             {"plugin:nope|x", "{}", "kovel://localhost", "Command plugin:nope|x not allowed by ACL"},
             {"plugin:os|locale", "{}", "http://localhost:5173", "plugin os not found"},
             {"plugin:window|show", "{}", "http://localhost:5173", "Command show not found"},
             {"hello", "{}", "https://evil.example", "Command hello not found"},
             {"plugin:window|is_visible", "{}", "http://localhost:5173",
              "command is_visible missing required key label"},
             {"plugin:window|is_visible", R"({"label": 5})", "http://localhost:5173",
              "invalid args `label` for command `is_visible`: invalid type: integer `5`, expected a string"},
             {"plugin:__KOVEL_CHANNEL__|fetch", "{}", "https://evil.example", "missing channel id header"},
         }) {
        auto answer = send(bridge, call_request(c.command, c.body, c.origin));
        EXPECT_EQ(answer.status_header(), "error") << c.command;
        // Rejections are JSON too: the body is a quoted string, so it has to be parsed before it
        // can equal the plain text.
        EXPECT_EQ(nlohmann::json::parse(answer.body()), c.error) << c.command;
    }

    auto request = call_request("plugin:window|is_visible");
    // Index 0 is the content type. With a bytes payload there are no named arguments to look up,
    // so the command gets an error of its own instead of "missing required key".
    request.headers[0].second = "application/octet-stream";
    request.body = {1, 2};
    EXPECT_EQ(nlohmann::json::parse(send(bridge, request).body()),
              "command is_visible expected a value for key label but the IPC call used a bytes payload");
}

TEST_F(SchemeTransport, AThrowingCommandFailsOnlyItsOwnCallAndAnswersOnce) {
    // This command runs as a worker task, yet its exception becomes an error answer for this call
    // and does not escape from the task.
    auto out_of_memory = send(bridge, call_request("plugin:window|minimize"));
    EXPECT_EQ(out_of_memory.answers, 1);
    EXPECT_EQ(out_of_memory.status_header(), "error");
    EXPECT_EQ(nlohmann::json::parse(out_of_memory.body()), "command minimize failed: std::bad_alloc");

    auto answered_then_threw = send(bridge, call_request("plugin:window|is_focused"));
    // The first answer stands: the later exception neither adds a second one nor turns "ok" into
    // "error".
    EXPECT_EQ(answered_then_threw.answers, 1);
    EXPECT_EQ(answered_then_threw.status_header(), "ok");
    EXPECT_EQ(answered_then_threw.body(), "null");
}

TEST_F(SchemeTransport, CommandsRunWhereTheirServiceSays) {
    // From here on tasks stay in the queue, so a command sent to the workers leaves a visible
    // entry.
    host.hold_workers = true;
    auto on_ui_thread = send(bridge, call_request("plugin:window|title"));
    EXPECT_TRUE(on_ui_thread.answered) << "a UI-thread command answers within the request";
    // An empty queue proves that the command ran directly and was not merely finished quickly by a
    // worker.
    EXPECT_TRUE(host.worker_tasks.empty());

    // Declared in the test and not made by send(), because the response arrives later, when
    // run_workers() is called.
    Answer on_workers;
    bridge.handle_scheme_request(call_request("plugin:window|inner_size"), "main", [&](HttpResponse r) {
        on_workers.answered = true;
        on_workers.response = std::move(r);
    });
    EXPECT_FALSE(on_workers.answered) << "a worker command does not run on the calling thread";
    ASSERT_EQ(host.worker_tasks.size(), 1u);
    host.run_workers();
    EXPECT_EQ(on_workers.response.body, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(SchemeTransport, MalformedRequestsGetPlainTextFailures) {
    struct Case {
        std::string header;
        std::optional<std::string> value; // nullopt: remove the header
        int status;
        std::string message;
    };
    // Each row breaks one header. Callback ids must fit 32 unsigned bits: 4294967296 is 2^32, one
    // more than the largest, and "-1" fails on its sign. An invoke key that is missing or
    // unreadable is answered with status 500, unlike a readable but wrong key, which gets no
    // answer.
    for (const auto& c : std::vector<Case>{
             {"Kovel-Invoke-Key", std::nullopt, 500, "missing Kovel-Invoke-Key header"},
             {"Kovel-Invoke-Key", "bad\x01key", 500, "Kovel-Invoke-Key header value must be a string"},
             {"Origin", std::nullopt, 500, "missing Origin header"},
             {"Origin", "null", 500, "Origin header is not a valid URL"},
             {"Kovel-Callback", std::nullopt, 500, "missing Kovel-Callback header"},
             {"Kovel-Callback", "12a", 500, "Kovel-Callback header value must be a numeric string"},
             {"Kovel-Error", "-1", 500, "Kovel-Error header value must be a numeric string"},
             {"Kovel-Error", "4294967296", 500, "Kovel-Error header value must be a numeric string"},
             {"Content-Type", "nonsense", 500, "unknown content type"},
             {"Content-Type", "text/html; charset=utf-8", 500, "content type text/html is not implemented"},
         }) {
        auto request = call_request("plugin:window|hide");
        // The old header is erased before the new value is appended, so the request never carries
        // two of the same name and the row's value is the one that is read.
        std::erase_if(request.headers, [&](const auto& h) { return h.first == c.header; });
        if (c.value)
            request.headers.emplace_back(c.header, *c.value);
        auto answer = send(bridge, request);
        EXPECT_EQ(answer.response.status, c.status) << c.message;
        EXPECT_EQ(answer.body(), c.message);
        EXPECT_EQ(*answer.response.header("Content-Type"), "text/plain");
    }

    auto bad_json = send(bridge, call_request("plugin:window|hide", "{nope"));
    EXPECT_EQ(bad_json.response.status, 500);
    EXPECT_NE(bad_json.body().find("parse error"), std::string::npos);
    // 100000 nested arrays could exhaust the stack of a recursive parser. The limit must act while
    // reading: 512 opening brackets are accepted and the one at byte 513 stops the parse, so the
    // rest is not descended into.
    auto too_deep =
        send(bridge, call_request("plugin:window|hide", std::string(100000, '[') + std::string(100000, ']')));
    EXPECT_EQ(too_deep.response.status, 500);
    EXPECT_EQ(too_deep.body(), "parse error at byte 513: nesting deeper than 512 levels");

    // A body the web view could not hand over whole is never dispatched in part.
    auto unread = call_request("plugin:window|is_visible", R"({"label": "main"})");
    // The body here is valid JSON with the right argument, so only body_error can cause the
    // failure. It must be looked at before the command is dispatched.
    unread.body_error = "could not read the request body: broken";
    auto unread_answer = send(bridge, unread);
    EXPECT_EQ(unread_answer.response.status, 500);
    EXPECT_EQ(unread_answer.body(), "could not read the request body: broken");

    // An empty body is no parse error: a command that needs no arguments still succeeds.
    auto empty_body = send(bridge, call_request("plugin:window|hide", ""));
    EXPECT_EQ(empty_body.status_header(), "ok");

    // A browser sends this preflight before a cross-origin call with custom headers. It must
    // succeed whatever the command is; "x" does not exist, and a POST to it would be rejected.
    auto options = call_request("x");
    options.method = "OPTIONS";
    auto preflight = send(bridge, options);
    EXPECT_EQ(preflight.response.status, 200);
    for (auto [name, value] : {std::pair{"Access-Control-Allow-Headers", "*"},
                               {"Access-Control-Max-Age", "7200"},
                               {"Access-Control-Allow-Origin", "*"},
                               {"Access-Control-Expose-Headers", "Kovel-Response"}}) {
        // The fatal check comes first because the next line dereferences the pointer.
        ASSERT_NE(preflight.response.header(name), nullptr) << name;
        EXPECT_EQ(*preflight.response.header(name), value) << name;
    }
    auto get = call_request("x");
    get.method = "GET";
    EXPECT_EQ(send(bridge, get).response.status, 405);
    EXPECT_EQ(send(bridge, get).body(), "only POST and OPTIONS are allowed");
    // A request can arrive from a view the host no longer knows. It is still answered, so the
    // caller is not left waiting.
    auto gone = send(bridge, call_request("plugin:window|hide"), "closed-view");
    EXPECT_EQ(gone.response.status, 500);
    EXPECT_EQ(gone.body(), "failed to acquire webview reference");
}

TEST_F(SchemeTransport, DropsCallsWithAnotherInvokeKey) {
    auto request = call_request("plugin:window|hide");
    // Differs from the right key only in the case of its last letter, so a comparison that ignores
    // case or stops early would let it through.
    request.headers[3].second = "0123456789abcdefghiJ";
    ::testing::internal::CaptureStderr();
    auto answer = send(bridge, request);
    std::string diagnostics = ::testing::internal::GetCapturedStderr();
    // The callback is never called for a wrong key, so the page learns nothing; the one trace is a
    // line on stderr.
    EXPECT_FALSE(answer.answered);
    EXPECT_NE(diagnostics.find("invoke key"), std::string::npos);
    // Neither the expected key nor the one received may appear in the diagnostics, since logs can
    // be read by others.
    EXPECT_EQ(diagnostics.find(kKey), std::string::npos);
    EXPECT_EQ(diagnostics.find("0123456789abcdefghiJ"), std::string::npos);
    EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 1);
}

using MessageTransport = Fixture;

// Builds the text a page posts: callback 11 receives results and 22 errors. The blocked flag says
// whether the page can use the ipc scheme, which decides how an object is delivered. Tests pass {}
// as the payload, which gives a JSON null and not an empty object.
std::string posted(std::string command, nlohmann::json payload, bool blocked, std::string_view key = kKey) {
    return nlohmann::json{{"cmd", command},
                          {"callback", 11},
                          {"error", 22},
                          {"payload", payload},
                          {"options", {{"customProtocolIpcBlocked", blocked}}},
                          {"__KOVEL_INVOKE_KEY__", key}}
        .dump();
}

TEST_F(MessageTransport, AnswersByCallbackScriptOrChannelFetch) {
    // With the scheme blocked the result must travel inside the script itself. Callback 11 shows
    // up there as the window property '_11'.
    bridge.handle_posted_message("main", "http://localhost:5173/app", posted("plugin:window|hide", {}, true));
    ASSERT_EQ(host.scripts.size(), 1u);
    EXPECT_NE(host.scripts[0].second.find("window['_11']"), std::string::npos);
    EXPECT_NE(host.scripts[0].second.find("callback(null)"), std::string::npos);

    // An object answer to a page that can use the scheme goes through one channel fetch.
    bridge.handle_posted_message("main", "http://localhost:5173/app",
                                 posted("plugin:window|title", {}, false));
    ASSERT_EQ(host.scripts.size(), 2u);
    // A reference into host.scripts, valid until another script is appended. The id is therefore
    // copied out before the next message is posted.
    const std::string& fetch = host.scripts[1].second;
    EXPECT_NE(fetch.find("plugin:__KOVEL_CHANNEL__|fetch"), std::string::npos);
    EXPECT_NE(fetch.find("window['_11'](response)"), std::string::npos);
    // 21 is the length of the searched text, from its first double quote to the apostrophe that
    // opens the value. The next line cuts at the closing apostrophe, leaving the bare id.
    auto data_id = fetch.substr(fetch.find("\"Kovel-Channel-Id\": '") + 21);
    data_id = data_id.substr(0, data_id.find('\''));

    auto request = call_request("plugin:__KOVEL_CHANNEL__|fetch", "{}", "https://evil.example");
    request.headers.emplace_back("Kovel-Channel-Id", data_id);
    auto fetched = send(bridge, request);
    EXPECT_EQ(nlohmann::json::parse(fetched.body())["title"], "Kovel Connect");
    // The first fetch removed the entry, so the same id finds nothing the second time. Stored
    // results do not pile up once they are collected.
    EXPECT_EQ(nlohmann::json::parse(send(bridge, request).body()), "data not found");

    // The fetch itself, posted, is answered by callback script: never by yet another fetch.
    bridge.handle_posted_message("main", "http://localhost:5173/app",
                                 posted("plugin:window|title", {}, false));
    const std::string& second_fetch = host.scripts.back().second;
    auto second_id = second_fetch.substr(second_fetch.find("\"Kovel-Channel-Id\": '") + 21);
    second_id = second_id.substr(0, second_id.find('\''));
    auto posted_fetch = nlohmann::json::parse(posted("plugin:__KOVEL_CHANNEL__|fetch", {}, false));
    // A posted message has no HTTP headers of its own, so the id travels in the options instead.
    posted_fetch["options"]["headers"] = {{"Kovel-Channel-Id", second_id}};
    bridge.handle_posted_message("main", "http://localhost:5173/app", posted_fetch.dump());
    // The fetched object and the unblocked flag would normally lead to another channel fetch.
    // Without an exception for the fetch command, the page would go on fetching and never receive
    // its data.
    EXPECT_EQ(host.scripts.back().second.find("plugin:__KOVEL_CHANNEL__|fetch"), std::string::npos);
    EXPECT_NE(host.scripts.back().second.find("Kovel Connect"), std::string::npos);

    bridge.handle_posted_message("main", "https://evil.example/", posted("plugin:window|hide", {}, true));
    // A refusal goes to the error callback, 22, and not to the result callback, 11.
    EXPECT_NE(host.scripts.back().second.find("window['_22']"), std::string::npos);
    EXPECT_NE(host.scripts.back().second.find("not allowed by ACL"), std::string::npos);
}

TEST_F(MessageTransport, UnparsableMessagesGoToTheConsoleAndWrongKeysAreDropped) {
    // Text that cannot be parsed yields no callback id to answer to, so the error can only be
    // shown in the page's console.
    bridge.handle_posted_message("main", "http://localhost:5173/", "{not json");
    ASSERT_EQ(host.scripts.size(), 1u);
    EXPECT_TRUE(host.scripts[0].second.starts_with("console.error("));
    bridge.handle_posted_message("main", "http://localhost:5173/", R"({"cmd": "x"})");
    EXPECT_NE(host.scripts[1].second.find("missing field"), std::string::npos);
    // Headers must be an object whose values are strings. A number as the value and an array in
    // place of the object are both refused, although the key and the command in these messages are
    // valid.
    for (auto [headers, message] :
         {std::pair{R"({"X-N": 1})", "invalid type: integer `1`, expected a string"},
          {R"(["X-N", "1"])", "invalid type: sequence, expected a map"}}) {
        auto call = nlohmann::json::parse(posted("plugin:window|hide", {}, true));
        call["options"]["headers"] = nlohmann::json::parse(headers);
        bridge.handle_posted_message("main", "http://localhost:5173/", call.dump());
        EXPECT_EQ(host.scripts.back().second, "console.error(\"" + std::string(message) + "\")");
    }
    // Drops the scripts added by the loop, so the size check at the end shows whether the wrong
    // key produced one.
    host.scripts.resize(2);

    ::testing::internal::CaptureStderr();
    // The wrong key is as long as the right one, 20 characters, so it is the content and not the
    // length that gets it dropped.
    bridge.handle_posted_message("main", "http://localhost:5173/",
                                 posted("plugin:window|hide", {}, true, "wrong-key-wrong-key!"));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("invoke key"), std::string::npos);
    EXPECT_EQ(host.scripts.size(), 2u);
}

// Pins the size at which an object or array is no longer written as a script literal but as a
// string for JSON.parse. 10240 bytes is still literal and 10241 is not.
TEST(CallbackScript, LargeStructuredAnswersAreParsedNotLiteral) {
    // Two brackets around 10238 digits make 10240 bytes. Below, the braces, quotes, key and colon
    // take 8 bytes, so 10233 letters give 10241. The assertions guard this arithmetic.
    std::string exactly = "[" + std::string(10240 - 2, '1') + "]";
    std::string one_more = "{\"a\":\"" + std::string(10241 - 8, 'x') + "\"}";
    ASSERT_EQ(exactly.size(), 10240u);
    ASSERT_EQ(one_more.size(), 10241u);
    EXPECT_NE(Bridge::callback_script(5, exactly).find("callback(" + exactly + ")"), std::string::npos);
    EXPECT_NE(Bridge::callback_script(5, one_more).find("callback(JSON.parse('" + one_more + "'))"),
              std::string::npos);
    // The spaces only push the text over the limit. Inside a single-quoted literal the apostrophe
    // needs a backslash, and each backslash has to be doubled: the two in the JSON become four.
    // The script engine undoes one level and JSON.parse then sees the original text.
    std::string quoted = "[\"it's \\\\ here\"," + std::string(10300, ' ') + "1]";
    EXPECT_NE(Bridge::callback_script(5, quoted).find("JSON.parse('[\"it\\'s \\\\\\\\ here\""),
              std::string::npos);
    // 20002 bytes is well over the limit, yet the text stays literal: the size rule applies to
    // objects and arrays, not to plain strings.
    std::string long_string = "\"" + std::string(20000, 'x') + "\"";
    EXPECT_NE(Bridge::callback_script(5, long_string).find("callback(" + long_string + ")"),
              std::string::npos);
}

TEST(Channel, MessagesAreNumberedAndFetchedOnce) {
    auto data = std::make_shared<ChannelData>();
    std::vector<std::string> scripts;
    Channel channel(77, "main", data,
                    [&](const std::string&, std::string script) { scripts.push_back(script); });
    // The send itself only stores the data and emits a script; the page has to come back for the
    // content. The running id in that script lets the receiver put messages in order, starting at
    // 0.
    channel.send({{"event", "Started"}});
    channel.send_bytes({9, 9});
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_NE(scripts[0].find("window['_77']({message: response, id: 0})"), std::string::npos);
    EXPECT_NE(scripts[1].find("window['_77']({message: response, id: 1})"), std::string::npos);
    // In this fresh store the data ids also start at 0, so they match the message numbers here.
    // Structured messages are kept as JSON text and byte messages as raw bytes, hence the two
    // variant types.
    auto first = data->take(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(std::get<std::string>(*first), R"({"event":"Started"})");
    // Taking an entry removes it, so a second request for the same id comes back empty.
    EXPECT_FALSE(data->take(0));
    EXPECT_EQ(std::get<bridge::Bytes>(*data->take(1)), (bridge::Bytes{9, 9}));

    // The largest 32-bit id is accepted. A wrong prefix and a bad number give different errors,
    // and a prefix with nothing after it counts as a bad number.
    EXPECT_EQ(*Channel::parse_id("__CHANNEL__:4294967295"), 4294967295u);
    EXPECT_EQ(Channel::parse_id("channel:1").error().message, "invalid channel string");
    EXPECT_EQ(Channel::parse_id("__CHANNEL__:x").error().message, "invalid channel ID");
    EXPECT_EQ(Channel::parse_id("__CHANNEL__:").error().message, "invalid channel ID");
}

// The scripts are checked by position because later ones may rely on what earlier ones set up. A
// script added or moved in init_scripts shifts these indexes.
TEST_F(Fixture, InjectedScriptsCarryTheKeyAndLabelsInOrder) {
    auto scripts = bridge.init_scripts("main", "main", {"window.serviceScript = 1;"});
    ASSERT_EQ(scripts.size(), 8u);
    EXPECT_NE(scripts[0].find("isKovel"), std::string::npos);
    EXPECT_NE(scripts[1].find("const invokeKey = \"0123456789abcdefghij\";"), std::string::npos);
    EXPECT_NE(scripts[1].find("\"ipc://localhost\""), std::string::npos);
    // No placeholder may be left over, or the page would run a script with an unfilled value in
    // it.
    EXPECT_EQ(scripts[1].find("__KOVEL_VALUE_"), std::string::npos);
    EXPECT_NE(scripts[2].find("currentWindow: {label: \"main\"}"), std::string::npos);
    EXPECT_NE(scripts[3].find("'brownfield'"), std::string::npos);
    EXPECT_EQ(scripts[3].find("Object.freeze(Object.prototype)"), std::string::npos);
    // The service's script is last and wrapped in a function of its own, so variables it declares
    // do not become globals of the page.
    EXPECT_EQ(scripts[7], "(function () { window.serviceScript = 1; })();");
}

} // namespace
} // namespace kovel::bridge
