/*
 * Runs the event service's commands through the test harness and compares whole JSON answers,
 * covering which arguments `emit` and `emit_to` demand.
 */
#include "services/event/event.hpp"
#include "tests/unit/services/service_harness.hpp"

#include <gtest/gtest.h>

namespace kovel::shell {
namespace {

using nlohmann::json;

TEST(EventService, EmitToRequiresAPayloadThatEmitMayLeaveOut) {
    Builtin events(services::event::make_service());
    const json any = {{"kind", "Any"}};
    // What counts is whether the key is there, not its value: `emit_to` accepts an explicit null
    // payload but refuses a call without the key.
    const struct {
        std::string command;
        json args, answer;
    } cases[] = {
        {"emit", {{"event", "x"}}, {{"ok", nullptr}}},
        {"emit", {{"event", "x"}, {"payload", 1}}, {{"ok", nullptr}}},
        {"emit_to", {{"target", any}, {"event", "x"}, {"payload", nullptr}}, {{"ok", nullptr}}},
        {"emit_to", {{"target", any}, {"event", "x"}, {"payload", {1, 2}}}, {{"ok", nullptr}}},
        {"emit_to",
         {{"target", any}, {"event", "x"}},
         {{"error", "command emit_to missing required key payload"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(events.call(c.command, c.args), c.answer) << c.command << " " << c.args.dump();
}

} // namespace
} // namespace kovel::shell
