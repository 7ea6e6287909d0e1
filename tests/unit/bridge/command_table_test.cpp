/*
 * Runs commands of a CommandTable on hand-built invokes and checks both the answer a call gets and
 * what reached the owner. A Call packs a command name and payload into an Invoke whose responder
 * writes the answer as text into a shared string; run() looks up the row of that name and runs it,
 * after which the test reads the string. One static table serves the first three tests, and each
 * brings its own Owner so that recorded calls do not mix. The last test builds a second table
 * whose runner hands over extra arguments.
 */
#include "bridge/command_table.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <vector>

namespace kovel::bridge {
namespace {

using nlohmann::json;

// The answer a call got, as text: "error: …", "bytes: n", JSON text, or "none" while there is none.
struct Call {
    Invoke invoke;
    // Shared with the responder, because an invoke may be copied away and answered after run() has
    // returned, as "defer" does. "none" also tells an unanswered call from one answered with null.
    std::shared_ptr<std::string> answer = std::make_shared<std::string>("none");

    Call(std::string command, std::variant<json, Bytes> payload) {
        invoke.command_name = std::move(command);
        invoke.payload = std::move(payload);
        invoke.webview_label = "main";
        // Captures the pointer by value and not `this`, so the responder still has a live string
        // to write to when the Call or its invoke is copied or moved.
        invoke.respond = Responder([answer = answer](InvokeAnswer given) {
            // An error is read as a JSON string; get<std::string>() throws for an error value of
            // another type. Plain json is what remains after the other three checks.
            if (auto* error = std::get_if<InvokeError>(&given))
                *answer = "error: " + error->value.get<std::string>();
            else if (auto* bytes = std::get_if<Bytes>(&given))
                *answer = "bytes: " + std::to_string(bytes->size());
            else if (auto* text = std::get_if<JsonText>(&given))
                *answer = "text: " + text->text;
            else
                *answer = std::get<json>(given).dump();
        });
    }
};

// Records what its commands were called with.
struct Owner {
    std::vector<std::string> calls;
    Invoke later; // the call that "defer" answers later

    // The parameter types set the ranges the tests probe: int32 for left and 0 to 255 for right.
    // The call is recorded on entry, so an empty `calls` means decoding stopped before the
    // function. A missing or null note is recorded as "add -".
    Result<std::int32_t> add(std::int32_t left, std::uint8_t right, const std::optional<std::string>& note) {
        calls.push_back("add " + note.value_or("-"));
        return left + right;
    }
    // Takes the invoke and also returns a value, and it is the returned Error that answers the
    // call.
    Error fail(const Invoke& invoke) { return make_error("failed in " + invoke.webview_label); }
    void forget() { calls.push_back("forget"); }
    // Copies the invoke and returns nothing, so the call stays open until the copy is resolved.
    void defer(const Invoke& invoke) { later = invoke; }
    // An empty optional is answered with null; a JsonText is handed over as text that is already
    // JSON.
    std::optional<JsonText> text(bool present) const {
        return present ? std::optional(JsonText{"{\"a\":1}"}) : std::nullopt;
    }
};

const CommandTable<Owner>& commands() {
    // Built on first use and shared from then on. The names beside a function are the payload keys
    // of its decoded parameters, in parameter order, so reordering either list alone would bind
    // the wrong values.
    static const CommandTable<Owner> table(RunsOn::Workers,
                                           {
                                               {"add", {"left", "right", "note"}, &Owner::add},
                                               {"fail", &Owner::fail},
                                               {"forget", &Owner::forget},
                                               {"defer", &Owner::defer},
                                               {"text", {"present"}, &Owner::text},
                                               {"bytes",
                                                [](Owner&) {
                                                    return Bytes{1, 2, 3};
                                                }},
                                           });
    return table;
}

// Runs the invoke's command of `table` on `owner`, as a bound command does; false when there is none.
template <class Table, class... Given>
bool run(const Table& table, auto& owner, const Invoke& invoke, Given&&... given) {
    for (const auto& row : table.rows())
        if (row.name == invoke.command_name) {
            // Forwarding inside a loop works because the return follows at once: `given` is passed
            // on at most once.
            row.run(owner, invoke, std::forward<Given>(given)...);
            return true;
        }
    return false;
}

TEST(CommandTable, DecodesNamedArgumentsInOrderWithThePageFacingTexts) {
    struct Case {
        json args;
        std::string answer;
        // Whether Owner::add was entered. run() returns true even when decoding fails, since the
        // command was found and got an answer.
        bool ran;
    };
    // The edges follow from the types: 255 is the largest right and gives -5 + 255 = 250, while
    // 256 and -1 fall outside; 2147483648 is one more than an int32 holds. An array has no keys,
    // so it fails on left just as an object without that key does.
    const Case cases[] = {
        {{{"left", 1}, {"right", 2}}, "3", true},                    // optional absent
        {{{"left", 1}, {"right", 2}, {"note", nullptr}}, "3", true}, // optional null
        {{{"left", -5}, {"right", 255}, {"note", "n"}}, "250", true},
        {{{"right", 2}}, "error: command add missing required key left", false},
        {json::array({1, 2}), "error: command add missing required key left", false},
        {{{"left", "1"}, {"right", 2}},
         "error: invalid args `left` for command `add`: invalid type: string \"1\", expected an integer",
         false},
        {{{"left", 1}, {"right", 256}},
         "error: invalid args `right` for command `add`: integer `256` is out of range",
         false},
        {{{"left", 1}, {"right", -1}},
         "error: invalid args `right` for command `add`: integer `-1` is out of range",
         false},
        {{{"left", 2147483648}, {"right", 1}},
         "error: invalid args `left` for command `add`: integer `2147483648` is out of range",
         false},
        {{{"left", 1.5}, {"right", 1}},
         "error: invalid args `left` for command `add`: invalid type: floating point `1.5`, expected an "
         "integer",
         false},
        // The first argument that fails is the one reported.
        {{{"left", true}, {"note", 3}},
         "error: invalid args `left` for command `add`: invalid type: boolean `true`, expected an integer",
         false},
        {{{"left", 1}, {"right", 1}, {"note", 3}},
         "error: invalid args `note` for command `add`: invalid type: integer `3`, expected a string",
         false},
    };
    for (const auto& [args, answer, ran] : cases) {
        // A new owner for each case, so `calls` counts this case alone.
        Owner owner;
        Call call("add", args);
        EXPECT_TRUE(run(commands(), owner, call.invoke));
        EXPECT_EQ(*call.answer, answer) << args;
        EXPECT_EQ(owner.calls.size(), ran ? 1u : 0u) << args;
    }

    Owner owner;
    // A bytes payload has no keys to look up, so the first named argument is refused, with a text
    // that differs from the one for a missing key.
    Call bytes_payload("add", Bytes{1});
    EXPECT_TRUE(run(commands(), owner, bytes_payload.invoke));
    EXPECT_EQ(*bytes_payload.answer,
              "error: command add expected a value for key left but the IPC call used a bytes payload");
}

TEST(CommandTable, WhatTheFunctionReturnsAnswersTheCall) {
    struct Case {
        std::string command;
        json args;
        std::string answer;
    };
    // Returning nothing has two outcomes: "forget" takes no invoke and is answered with null at
    // once, while "defer" takes it and is left unanswered.
    const Case cases[] = {
        {"fail", json::object(), "error: failed in main"},
        {"forget", json::object(), "null"}, // nothing returned and no invoke taken
        {"defer", json::object(), "none"},  // took the invoke: answers later
        {"text", {{"present", true}}, "text: {\"a\":1}"},
        {"text", {{"present", false}}, "null"},
        {"bytes", json::object(), "bytes: 3"},
    };
    for (const auto& [command, args, answer] : cases) {
        Owner owner;
        Call call(command, args);
        EXPECT_TRUE(run(commands(), owner, call.invoke));
        EXPECT_EQ(*call.answer, answer) << command;
    }

    Owner owner;
    Call deferred("defer", json::object());
    run(commands(), owner, deferred.invoke);
    // Resolves the copy kept by the owner; the text still arrives in `deferred` through the shared
    // string. The quotes belong to the answer, because a string is dumped as JSON.
    owner.later.resolve("done");
    EXPECT_EQ(*deferred.answer, "\"done\"");
}

TEST(CommandTable, BoundCommandsRunTheirRowsOnTheOwnerWhereTheTableSays) {
    Owner owner;
    // The bound commands work on this very owner, as the recorded call below shows, so it has to
    // outlive them.
    const auto bound = commands().bind(owner);
    // Fatal on a mismatch, because the loop indexes both lists with one counter.
    ASSERT_EQ(bound.size(), commands().rows().size());
    for (std::size_t i = 0; i < bound.size(); ++i) {
        EXPECT_EQ(bound[i].name, commands().rows()[i].name);
        EXPECT_EQ(bound[i].runs_on, RunsOn::Workers);
    }
    Call call("add", json{{"left", 1}, {"right", 2}, {"note", "bound"}});
    // front() is "add" because binding keeps the order of the rows, which the loop has just
    // checked.
    bound.front().run(call.invoke);
    EXPECT_EQ(*call.answer, "3");
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"add bound"}));
}

TEST(CommandTable, FunctionsTakeAsMuchOfWhatTheirRunnerGivesAsTheyNeed) {
    // The types after the owner are what the runner supplies on each call, next to the invoke. The
    // three functions take none of it, the invoke alone, or all of it followed by a named
    // argument.
    static const CommandTable<std::vector<std::string>, const std::stop_token&, int> table(
        RunsOn::OwnTask, {
                             {"none", [](std::vector<std::string>& log) { log.push_back("none"); }},
                             {"invoke",
                              [](std::vector<std::string>& log, const Invoke& invoke) {
                                  log.push_back(invoke.command_name);
                                  // A function that takes the invoke and returns nothing must
                                  // answer by itself; without this line the answer would stay
                                  // "none" and the check in the loop would fail.
                                  invoke.resolve(1);
                              }},
                             {"all",
                              {"name"},
                              [](std::vector<std::string>& log, const Invoke&, const std::stop_token& stop,
                                 int number, const std::string& name) {
                                  log.push_back(name + " " + std::to_string(number) +
                                                (stop.stop_requested() ? " stopped" : ""));
                                  return name;
                              }},
                         });
    std::stop_source source;
    // Requested before any command runs, so the token that "all" receives already reports a stop
    // and its log entry is "x 7 stopped".
    source.request_stop();
    std::vector<std::string> log;
    for (const char* command : {"none", "invoke", "all"}) {
        // The same payload goes to all three; a key that a command does not name, as with "none"
        // and "invoke", is no error.
        Call call(command, json{{"name", "x"}});
        EXPECT_TRUE(run(table, log, call.invoke, source.get_token(), 7));
        EXPECT_NE(*call.answer, "none") << command;
    }
    EXPECT_EQ(log, (std::vector<std::string>{"none", "invoke", "x 7 stopped"}));
}

} // namespace
} // namespace kovel::bridge
