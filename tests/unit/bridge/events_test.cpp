/*
 * Checks which event names are valid, how targets are read from JSON, and which webviews an
 * emission reaches. The fixture gives Events a sender that stores each webview label and script in
 * `sent`, so delivery is judged by the stored scripts and the listener ids at their end. Tests
 * register listeners first and clear `sent` before an emission whose scripts they count.
 */
#include "bridge/events.hpp"

#include <gtest/gtest.h>

namespace kovel::bridge {
namespace {

TEST(EventNames, LettersDigitsAndFourMarksOfAnyScript) {
    // Letters and digits of any script count, not just ASCII ones, and the empty name is valid
    // too.
    for (std::string_view name :
         {"", "update", "kovel://close-requested", "a/b:c_d-e", "grüße", "日本語", "событие", "x٣",
          // A vowel sign that counts as alphabetic, a modifier letter, and numbers that are not digits.
          "का", "ⸯ", "²Ⅻ", "🄁"})
        EXPECT_TRUE(is_valid_event_name(name)) << name;
    // Text that is not UTF-8, such as a lone 0xFF, is refused as well. In the case with the
    // combining accent the "e" would pass, so it is the accent that fails.
    for (std::string_view name :
         {"with space", "dot.ted", "semi;", "emoji😀", "quote\"", "nbsp\xC2\xA0", "\xFF",
          // A combining accent, punctuation of other scripts, a symbol and a space that are not ASCII.
          "e\xCC\x80", "\xCD\xBE", "،", "।", "℃", "\xE1\x9A\x80"})
        EXPECT_FALSE(is_valid_event_name(name)) << name;
}

TEST(EventTarget, ReadsEveryKind) {
    EXPECT_EQ(EventTarget::from_json({{"kind", "Any"}})->kind, EventTarget::Kind::Any);
    auto window = EventTarget::from_json({{"kind", "Window"}, {"label", "main"}});
    ASSERT_TRUE(window);
    EXPECT_EQ(window->to_json(), (nlohmann::json{{"kind", "Window"}, {"label", "main"}}));
    // A window target needs its label, and an unknown kind is an error. A bare string is refused
    // even when it spells a valid kind.
    EXPECT_FALSE(EventTarget::from_json({{"kind", "Window"}}));
    EXPECT_FALSE(EventTarget::from_json({{"kind", "Planet"}}));
    EXPECT_FALSE(EventTarget::from_json("Any"));
}

struct Delivery {
    std::string webview;
    std::string script;
};

struct EventsFixture : ::testing::Test {
    std::vector<Delivery> sent;
    // The sender writes to `sent`, which is declared first so that it is built before `events` and
    // destroyed after it.
    Events events{[this](const std::string& label, std::string script) { sent.push_back({label, script}); }};

    // Unwraps the id without checking for an error, so it is meant for valid names; refusals are
    // tested on events.listen directly.
    std::uint32_t listen(const std::string& webview, const std::string& event, EventTarget target) {
        return std::move(events.listen(webview, event, std::move(target), 1000)).value();
    }
    // The listener ids of the last emission's script, e.g. "[3,4]".
    std::string last_ids() const { return sent.back().script.substr(sent.back().script.rfind('[')); }
};

TEST_F(EventsFixture, EmitToReachesTheNamedListenersAndThoseForEveryone) {
    auto any = listen("main", "ping", {EventTarget::Kind::Any, ""});
    auto window = listen("main", "ping", {EventTarget::Kind::Window, "main"});
    auto other = listen("second", "ping", {EventTarget::Kind::Webview, "second"});
    sent.clear();

    // Both "main" listeners match, one through Any and one by kind and label, and they share a
    // single script. "second" gets none.
    ASSERT_TRUE(events.emit_to({EventTarget::Kind::Window, "main"}, "ping", 1));
    ASSERT_EQ(sent.size(), 1u);
    // last_ids() runs from the last "[" to the end of the script, so the closing parenthesis of
    // the call is part of it.
    EXPECT_EQ(last_ids(), nlohmann::json({any, window}).dump() + ")");

    sent.clear();
    // AnyLabel goes by label whatever the kind, so it finds the listener registered for the
    // webview "second".
    ASSERT_TRUE(events.emit_to({EventTarget::Kind::AnyLabel, "second"}, "ping", nullptr));
    ASSERT_EQ(sent.size(), 2u); // "main" for its Any listener, "second" for the labelled one
    EXPECT_EQ(sent[1].webview, "second");
    EXPECT_EQ(last_ids(), nlohmann::json({other}).dump() + ")");

    sent.clear();
    ASSERT_TRUE(events.emit("ping", {{"n", 1}}));
    // Counts webviews, not listeners: three listeners in two webviews give two scripts.
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].script.find("{event: \"ping\", payload: {\"n\":1}}"), std::string::npos);

    EXPECT_EQ(events.emit("bad name", nullptr).error().message,
              "only alphanumeric, '-', '/', ':', '_' permitted for event names: bad name");
    EXPECT_EQ(events.listen("main", "bad.name", {}, 1).error().message, kInvalidEventNameMessage);
}

TEST_F(EventsFixture, WindowListenersOfCloseRequestsKeepTheWindowOpenUntilUnlisten) {
    const std::string event = "kovel://close-requested";
    listen("main", event, {EventTarget::Kind::Any, ""});
    // A listener for Any does not hold the window open; one aimed at the window with that label
    // does, and for that label alone.
    EXPECT_FALSE(events.keeps_window_open("main", event));
    auto id = listen("main", event, {EventTarget::Kind::Window, "main"});
    EXPECT_TRUE(events.keeps_window_open("main", event));
    EXPECT_FALSE(events.keeps_window_open("other", event));
    ASSERT_TRUE(events.unlisten("main", event, id));
    // The Any listener is still registered here, so removing the window listener is enough to let
    // the window close.
    EXPECT_FALSE(events.keeps_window_open("main", event));
    EXPECT_NE(sent.back().script.find("delete listeners[" + std::to_string(id) + "]"), std::string::npos);
}

} // namespace
} // namespace kovel::bridge
