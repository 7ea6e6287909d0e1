/*
 * Runs the window-state service inside an application over a fake backend and compares the calls
 * made on the fake window and the file left behind with what is expected. A test prepares the
 * file, `live` and the settings, then calls run(), which restores the window, runs the test's
 * callback and returns after the state has been written at exit. The callback plays the platform
 * and the user: it changes `live`, sends events and calls commands. `live`, the answers and the
 * configuration folder last for the whole test, so a test that runs several times has to reset
 * what it compares.
 */
#pragma once

// The window-state service's cases that hold on both sides: a run of the program with the service over
// fake windows, and the state file it reads and writes in a temporary configuration folder.

#include "services/window_state/state_file.hpp"
#include "services/window_state/window_state_service.hpp"
#include "tests/shared/service_commands.hpp"
#include "tests/unit/config/test_context.hpp"
#include "tests/unit/shell/fakes.hpp"
#include "tests/unit/temp_folder.hpp"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace kovel::services::window_state {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using shell::PhysicalPosition;
using shell::PhysicalSize;
using Calls = std::vector<std::string>;

using testing::TempFolder;

// Binary mode keeps line ends as they are, which the exact layout comparison depends on. A missing
// file gives an empty string and not an error, so a test that cares about existence has to ask for
// it.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the folders above the file, since the temporary configuration folder starts without
// them. The stream is a temporary and closes at the end of its statement, so the text is complete
// before the service reads it.
void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Spells the member names out here instead of using the service's own writer, so that a renamed or
// dropped member makes the comparisons fail.
json to_json(const WindowState& state) {
    return {{"width", state.width},
            {"height", state.height},
            {"x", state.x},
            {"y", state.y},
            {"prev_x", state.prev_x},
            {"prev_y", state.prev_y},
            {"maximized", state.maximized},
            {"visible", state.visible},
            {"decorated", state.decorated},
            {"fullscreen", state.fullscreen}};
}

// The live window as the fake platform reports it, and the changes asked of it in order.
struct LiveWindow : testing::FakeWindowState {
    // Gives the window a place that is not 0,0, so a position read from it can be told from one
    // left at its default. Assigning `live = {}` brings these values back and drops recorded calls
    // and hooks.
    LiveWindow() {
        position = {40, 30};
        monitors = {{"primary", {0, 0}, {1920, 1080}, 1}};
    }
};

// The window's state at creation when nothing is restored.
const WindowState kLiveAtStart{.width = 800, .height = 600, .x = 40, .y = 30};

using testing::describe;

// One run of the program with the service and a fake platform whose only window is "main". The state
// file lives in a temporary configuration folder.
class WindowStateRun : public ::testing::Test {
protected:
    // What a test does while the program runs, on the UI thread.
    struct Running {
        WindowStateRun& fixture;
        shell::AppHandle app;

        // Only passes the event on; it does not change `live`. The service also looks at the
        // window itself, so a test sets `live` first when the two should agree.
        void event(shell::WindowEvent event) const {
            fixture.platform_->sink(*fixture.platform_->windows.at(0), event);
        }
        // Calls a command as the bridge would; its answer takes the next place in `answers`.
        void call(const std::string& command, json args) const {
            bridge::Invoke invoke;
            invoke.command = "plugin:window-state|" + command;
            invoke.command_name = command;
            invoke.payload = std::move(args);
            invoke.window_label = invoke.webview_label = "main";
            // The place is kept as an index and not as a reference, because a later call may make
            // the vector move its elements. The text "no answer" stays there if the command does
            // not respond.
            const std::size_t slot = fixture.answers.size();
            fixture.answers.emplace_back("no answer");
            invoke.respond =
                bridge::Responder([&answers = fixture.answers, slot](bridge::InvokeAnswer answer) {
                    answers[slot] = describe(answer);
                });
            EXPECT_TRUE(testing::run_command(*fixture.service_, invoke)) << command;
        }
    };

    // Builds a new service, backend log and application for each call and takes them through a
    // whole life from start to exit. The callback runs in the setup step, when the window exists
    // and its restore is over. A failed assertion in here leaves only this function, and the test
    // goes on.
    void run(const std::function<void(const Running&)>& while_running = {}) {
        // The folder is looked up through a function that reads folder_known at each call, so a
        // test can make the folder unavailable while the program is running.
        auto service = std::make_unique<WindowStateService>(
            [this]() -> Result<fs::path> {
                if (!folder_known)
                    return make_error("no configuration folder");
                return config.path();
            },
            settings);
        // Taken before ownership moves to the builder. The application is local to this function,
        // so the pointer is meant for use while the program runs and not after run() has returned.
        service_ = service.get();
        platform_ = std::make_shared<testing::FakeBackend::Log>();
        // The fake window reads its state from `live` and records calls there. Because this is a
        // pointer to the fixture's member, a test still sees the calls after the application is
        // gone.
        platform_->window_state = &live;
        shell::AppBuilder builder;
        builder.service(std::move(service)).setup([&](shell::AppHandle app) {
            if (while_running)
                while_running(Running{*this, app});
            return Result<void>();
        });
        auto app = std::move(builder).build(testing::make_test_context(),
                                            std::make_unique<testing::FakeBackend>(platform_));
        ASSERT_TRUE(app);
        app->run();
    }

    void save_file(const json& content) { write_text(file, content.dump()); }
    // Throws when the file is missing or is not JSON, which fails the test that asked.
    json saved() const { return json::parse(read_text(file)); }

    TempFolder config;
    // The service is told only the configuration folder and adds the subfolder and the file name
    // itself, so both must match here. `config` has to be declared first, because this path is
    // made from it.
    const fs::path file = config.path() / "com.kovelconnect.desktop-app" / ".window-state.json";
    LiveWindow live;
    WindowStateSettings settings;
    bool folder_known = true;
    // Grows in the order of the calls and is not emptied by run().
    std::vector<std::string> answers;

    WindowStateService* service_ = nullptr;
    std::shared_ptr<testing::FakeBackend::Log> platform_;
};

// The four coordinates all differ, so a mix-up between the position and the previous position
// shows in the results.
const WindowState kSaved{.width = 800, .height = 600, .x = 100, .y = 50, .prev_x = 90, .prev_y = 40};

// The saved window is 800x600, so its lower-right corner is at x + 800, y + 600. From (-700, -500)
// that is (100, 100), inside the monitor; from (-800, -600) it is (0, 0), the first pixel, which
// still counts. A monitor 1920 wide covers x from 0 to 1919, so a window at x = 1920 only touches
// it. At (2000, 100) the outcome depends on whether the second monitor, covering 1920 to 3199, is
// connected.
TEST_F(WindowStateRun, PositionIsRestoredWhenAnyCornerLiesOnAMonitor) {
    const shell::Monitor primary{"primary", {0, 0}, {1920, 1080}, 1};
    const shell::Monitor right{"right", {1920, 0}, {1280, 1024}, 1};
    struct Case {
        const char* what;
        std::int32_t x, y;
        std::vector<shell::Monitor> monitors;
        bool restored;
    };
    const Case cases[] = {
        {"inside", 100, 50, {primary}, true},
        {"only the lower-right corner inside", -700, -500, {primary}, true},
        {"lower-right corner on the monitor's first pixel", -800, -600, {primary}, true},
        {"touching the right edge from outside", 1920, 100, {primary}, false},
        {"touching the bottom edge from outside", 100, 1080, {primary}, false},
        {"wholly above and left", -900, -700, {primary}, false},
        {"on a disconnected monitor", 2000, 100, {primary}, false},
        {"on a second monitor", 2000, 100, {primary, right}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        live = {};
        live.monitors = c.monitors;
        WindowState state = kSaved;
        state.x = c.x;
        state.y = c.y;
        save_file({{"main", to_json(state)}});
        run();
        // A position that is not restored drops just that one call: size, decorations, fullscreen
        // and visibility are still applied.
        Calls expected{"set_decorations true", "set_inner_size 800x600", "set_fullscreen false", "show",
                       "set_focus"};
        // The move belongs right after the decorations and before the size, hence the insertion at
        // index 1.
        if (c.restored)
            expected.insert(expected.begin() + 1,
                            "set_outer_position " + std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(live.calls, expected);
    }
}

// A window saved maximised at the screen's corner, which returns to (100, 150) when un-maximised.
const WindowState kSavedMaximised{
    .width = 1024, .height = 768, .x = -8, .y = -8, .prev_x = 100, .prev_y = 150, .maximized = true};

// The window is first put at prev_x, prev_y and not at the saved x, y, because the place it has
// when it is maximised is the one it returns to later. Moving it to (-8, -8) instead would lose
// (100, 150).
TEST_F(WindowStateRun, MaximisedWindowReturnsToItsPreviousPlaceThenMaximises) {
    save_file({{"main", to_json(kSavedMaximised)}});
    // A platform that reports the restore's own move while it runs: that move is not the user's.
    live.on_set_position = [this](shell::Window& window, PhysicalPosition position) {
        // This runs inside the service's own call to move the window, so the service is entered
        // again in the middle of a restore. If it took the move for the user's, the comparison of
        // the saved entry below would fail.
        shell::WindowEvent moved = shell::window_event::Moved{position};
        service_->on_window_event(window, moved);
    };
    run();
    EXPECT_EQ(live.calls,
              (Calls{"set_decorations true", "set_outer_position 100,150", "set_inner_size 1024x768",
                     "maximize", "set_fullscreen false", "show", "set_focus"}));
    // Still maximised at exit, so neither size nor position is read back.
    EXPECT_EQ(saved()["main"], to_json(kSavedMaximised));
}

// A platform may report the moves a restore makes only once the window has come to rest, after the restore
// has ended, and in one report or several. Whatever it reports, a window restored maximised keeps the place
// it returns to, and later moves of the user's are followed as usual.
TEST_F(WindowStateRun, MovesOfAWindowRestoredMaximisedKeepThePlaceToReturnTo) {
    struct Move {
        bool maximized;
        PhysicalPosition position;
    };
    struct Case {
        const char* what;
        std::vector<Move> moves;
        // Expected as prev_x and prev_y: the last place the window had while not maximised.
        PhysicalPosition returns_to;
    };
    const Case cases[] = {
        {"one report, at the maximised corner", {{true, {-8, -8}}}, {100, 150}},
        {"the restored place, then the maximised corner",
         {{false, {100, 150}}, {true, {-8, -8}}},
         {100, 150}},
        {"the window manager's steps towards maximising", {{true, {-4, -4}}, {true, {-8, -8}}}, {100, 150}},
        {"a maximised window taken to another monitor", {{true, {-8, -8}}, {true, {1912, -8}}}, {100, 150}},
        {"then the user un-maximises, moves and maximises again",
         {{true, {-8, -8}}, {false, {100, 150}}, {false, {300, 200}}, {true, {-8, -8}}},
         {300, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        live = {};
        save_file({{"main", to_json(kSavedMaximised)}});
        run([&](const Running& running) {
            for (const auto& move : c.moves) {
                // The event carries only a position. Whether it is a normal move or a result of
                // maximising is seen from the window, so the flag must be set before the event is
                // sent. In the last case (300, 200) arrives un-maximised and becomes the place to
                // return to, while (-8, -8) arrives maximised and does not replace it.
                live.maximized = move.maximized;
                live.position = move.position;
                running.event(shell::window_event::Moved{move.position});
            }
            live.maximized = true;
        });
        json entry = saved()["main"];
        EXPECT_EQ(entry["maximized"], true);
        EXPECT_EQ(entry["prev_x"], c.returns_to.x) << entry;
        EXPECT_EQ(entry["prev_y"], c.returns_to.y) << entry;
    }
}

// A window that cannot know its place (under Wayland, where it always reads 0,0) neither restores a position
// nor saves one, nor follows moves: the place saved in another session stays for that session. Its size and
// maximised state are kept as anywhere else.
TEST_F(WindowStateRun, WindowWithoutAPlaceKeepsThePositionSavedElsewhere) {
    // Both kinds of saved entry are tried because they restore from different members: the normal
    // one would use x, y and the maximised one prev_x, prev_y. Neither may lead to a move here.
    for (bool maximized : {false, true}) {
        SCOPED_TRACE(maximized ? "saved maximised" : "saved in its normal state");
        live = {};
        live.knows_position = false;
        live.position = {0, 0};
        WindowState state = maximized ? kSavedMaximised : kSaved;
        save_file({{"main", to_json(state)}});
        run([&](const Running& running) {
            // If this were followed, 0,0 would replace the saved position.
            running.event(shell::window_event::Moved{{0, 0}});
            // The user resizes the window in its normal state.
            live.maximized = false;
            live.size = {900, 700};
            running.event(shell::window_event::Resized{live.size});
            // Saves with every flag set, the position included, and the program then saves again
            // at exit. Neither way may overwrite the saved place.
            running.call("save_window_state", {{"flags", flag::kAll}});
        });
        Calls expected{"set_decorations true",
                       "set_inner_size " + std::to_string(state.width) + "x" + std::to_string(state.height)};
        if (maximized)
            expected.emplace_back("maximize");
        expected.insert(expected.end(), {"set_fullscreen false", "show", "set_focus"});
        EXPECT_EQ(live.calls, expected);
        // Starts from the entry in the file, so all four coordinates are expected unchanged. Only
        // the size and the maximised state come from this run.
        WindowState expected_saved = state;
        expected_saved.width = 900;
        expected_saved.height = 700;
        expected_saved.maximized = false;
        EXPECT_EQ(saved()["main"], to_json(expected_saved));
        EXPECT_EQ(answers, (std::vector<std::string>{"null"}));
        // The loop runs the program twice in one fixture; without this the second round would find
        // two answers.
        answers.clear();
    }
}

TEST_F(WindowStateRun, WindowSavedHiddenIsNeitherShownNorFocused) {
    WindowState hidden = kSaved;
    hidden.visible = false;
    hidden.decorated = false;
    hidden.fullscreen = true;
    save_file({{"main", to_json(hidden)}});
    run();
    // Being hidden affects only the last two calls. Decorations, place, size and fullscreen are
    // applied all the same, so the window is ready when something shows it later.
    EXPECT_EQ(live.calls, (Calls{"set_decorations false", "set_outer_position 100,50",
                                 "set_inner_size 800x600", "set_fullscreen true"}));
}

// One flaw discards the whole file, good entries included: with "other" set to 5, the valid entry
// of "main" is not restored either, and "other" is gone from the file written at exit. An entry
// that holds only default values has the right layout but ends the same way, with nothing
// restored.
TEST_F(WindowStateRun, FileThatIsNotExactlyTheLayoutIsIgnoredWhole) {
    const json valid = to_json(kSaved);
    // Changes one member of an otherwise valid entry, so that the member named is the only
    // possible reason for the refusal. Values are not converted: 1 is no switch, "800" is no size,
    // and 2147483648 is one more than a signed 32-bit position can hold.
    auto main_with = [&](const char* member, json value) {
        json entry = valid;
        entry[member] = std::move(value);
        return json{{"main", entry}}.dump();
    };
    json missing_member = valid;
    missing_member.erase("fullscreen");
    struct Case {
        const char* what;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"no file", std::nullopt},
        {"not JSON", R"({"main": {"width": 800)"},
        {"not an object", "[]"},
        {"default entry", json{{"main", to_json({})}}.dump()},
        {"missing member", json{{"main", missing_member}}.dump()},
        {"size as text", main_with("width", "800")},
        {"negative size", main_with("height", -1)},
        {"position beyond 32 bits", main_with("x", 2147483648LL)},
        {"fractional position", main_with("prev_y", 10.5)},
        {"number for a switch", main_with("maximized", 1)},
        {"entry that is not an object", json{{"main", nullptr}}.dump()},
        {"one bad entry beside a good one", json{{"main", valid}, {"other", 5}}.dump()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        live = {};
        // The previous round wrote a valid file at exit, which would be restored in the "no file"
        // case. Removing a file that does not exist is no error.
        fs::remove(file);
        if (c.text)
            write_text(file, *c.text);
        run();
        // Nothing restored: the window is shown as created and its present state is what gets saved.
        EXPECT_EQ(live.calls, (Calls{"show", "set_focus"}));
        EXPECT_EQ(saved(), (json{{"main", to_json(kLiveAtStart)}}));
    }
}

// The first two events set 1000x700 at (100, 200), and that size must survive everything after
// them. Nothing is taken over while the window is minimised or fullscreen. While it is maximised
// its size is ignored too, but a move is recorded: x, y become 0, 0 and the earlier place goes to
// prev_x, prev_y.
TEST_F(WindowStateRun, MovesAndResizesAreFollowedOnlyInTheNormalState) {
    using namespace shell::window_event;
    run([this](const Running& running) {
        running.event(Moved{{100, 200}});
        running.event(Resized{{1000, 700}});
        // Set before the events, because the service judges them by the state the window has when
        // they arrive.
        live.minimized = true;
        running.event(Moved{{-32000, -32000}});
        running.event(Resized{{160, 28}});
        live.minimized = false;
        live.fullscreen = true;
        running.event(Resized{{1920, 1080}});
        live.fullscreen = false;
        live.maximized = true;
        running.event(Resized{{1920, 1050}});
        running.event(Moved{{0, 0}}); // maximising moves the window; the place it left becomes prev_x/prev_y
    });
    EXPECT_EQ(
        saved()["main"],
        to_json(
            {.width = 1000, .height = 700, .x = 0, .y = 0, .prev_x = 100, .prev_y = 200, .maximized = true}));
}

TEST_F(WindowStateRun, SavingKeepsTheLastSizeWhenTheWindowReportsAnEmptyOne) {
    run([this](const Running& running) {
        running.event(shell::window_event::Resized{{1000, 700}});
        // One side of zero is enough to reject the size read at exit, so the 1000x700 from the
        // last event stays. The position is judged separately and is still refreshed.
        live.size = {0, 700};
        live.position = {500, 400};
    });
    // prev_x and prev_y are expected at 0: a position read from the window at exit is not a move
    // and leaves them alone.
    EXPECT_EQ(saved()["main"], to_json({.width = 1000, .height = 700, .x = 500, .y = 400}));
}

// A closed window can no longer be asked for its state at exit, so the entry has to be refreshed
// while the close is only requested. It stays in memory until exit.
TEST_F(WindowStateRun, CloseRequestRefreshesTheEntryThatExitThenWritesForTheClosedWindow) {
    run([this](const Running& running) {
        live.size = {1200, 900};
        live.position = {70, 80};
        live.decorated = false;
        running.event(shell::window_event::CloseRequested{});
        EXPECT_FALSE(fs::exists(file)); // written at exit only
        // Changed after the close request, so that a later reading of the window would show up as
        // 300x300 in the file.
        live.size = {300, 300};
        running.event(shell::window_event::Destroyed{});
    });
    EXPECT_EQ(saved()["main"], to_json({.width = 1200, .height = 900, .x = 70, .y = 80, .decorated = false}));
}

// "gone" has no window in this run, yet its entry is read, kept and written again. The unknown
// member "zoom" neither makes the file invalid nor appears in the output.
TEST_F(WindowStateRun, FileLayoutKeepsEntriesOfOtherWindows) {
    json gone = to_json({.width = 640, .height = 480, .x = -5, .y = 7, .visible = false});
    gone["zoom"] = 2; // members of other names are ignored
    save_file({{"gone", gone}, {"main", to_json(kSaved)}});
    run();
    // Shows that the file was accepted: had it been ignored, the list would hold no move and the
    // text below would describe a fresh window.
    ASSERT_EQ(live.calls.at(1), "set_outer_position 100,50");
    // Compared as text, because a comparison of parsed values would hide the order of the members,
    // the indentation by two spaces and the absence of a final line break.
    EXPECT_EQ(read_text(file), R"({
  "gone": {
    "width": 640,
    "height": 480,
    "x": -5,
    "y": 7,
    "prev_x": 0,
    "prev_y": 0,
    "maximized": false,
    "visible": false,
    "decorated": true,
    "fullscreen": false
  },
  "main": {
    "width": 800,
    "height": 600,
    "x": 100,
    "y": 50,
    "prev_x": 90,
    "prev_y": 40,
    "maximized": false,
    "visible": true,
    "decorated": true,
    "fullscreen": false
  }
})");
}

// An untracked window gets no calls at all, not even the show and focus that a window without a
// saved entry receives. The file is still written, with an empty object in it. The labels must be
// set before run(), which hands the settings to the service.
TEST_F(WindowStateRun, UntrackedWindowIsLeftAloneAndNothingLeavesAnEmptyObject) {
    settings.untracked_labels = {"main"};
    run([](const Running& running) { running.event(shell::window_event::Moved{{1, 2}}); });
    EXPECT_TRUE(live.calls.empty());
    EXPECT_EQ(read_text(file), "{}");
}

// The label turns off only the restore at creation. The entry is still read from the file and
// refreshed from the window at exit, so the position becomes (40, 30) while prev_x and prev_y keep
// the values read.
TEST_F(WindowStateRun, UnrestoredWindowIsStillSaved) {
    settings.unrestored_labels = {"main"};
    save_file({{"main", to_json(kSaved)}});
    run();
    EXPECT_TRUE(live.calls.empty());
    WindowState refreshed = kLiveAtStart;
    refreshed.prev_x = kSaved.prev_x; // only moves change these
    refreshed.prev_y = kSaved.prev_y;
    EXPECT_EQ(saved()["main"], to_json(refreshed));
}

// The flags are checked first: label "other" with 64 gives the flags error, and only with 63 the
// label error. 63 is the sum of the six lowest bits and is accepted, so 64 is the first unknown
// one. A single unknown bit refuses the whole value, and the message gives that value in full, as
// 65 shows. With 0 there is nothing to do, which is no error.
TEST_F(WindowStateRun, CommandsCheckFlagsThenTheLabel) {
    struct Case {
        const char* command;
        json args;
        std::string answer;
    };
    const Case cases[] = {
        {"filename", json::object(), "\".window-state.json\""},
        {"save_window_state", {{"flags", 64}}, "error: Invalid state flags bits: 64"},
        {"save_window_state", {{"flags", 4294967295u}}, "error: Invalid state flags bits: 4294967295"},
        {"restore_state", {{"label", "main"}, {"flags", 65}}, "error: Invalid state flags bits: 65"},
        {"restore_state", {{"label", "other"}, {"flags", 64}}, "error: Invalid state flags bits: 64"},
        {"restore_state",
         {{"label", "other"}, {"flags", 63}},
         "error: Couldn't find window with label: other"},
        {"restore_state", {{"label", "main"}}, "error: command restore_state missing required key flags"},
        {"save_window_state", {{"flags", 0}}, "null"},
        {"restore_state", {{"label", "main"}, {"flags", 0}}, "null"},
    };
    run([&](const Running& running) {
        for (const auto& c : cases)
            running.call(c.command, c.args);
        bridge::Invoke unknown;
        // The name alone is enough, because the lookup compares names and returns false before
        // anything else in the invoke is used.
        unknown.command_name = "forget";
        EXPECT_FALSE(testing::run_command(*service_, unknown)); // left to the bridge's "not found" answer
    });
    // Must hold before the loop, which uses the same index for the answers and the cases.
    ASSERT_EQ(answers.size(), std::size(cases));
    for (std::size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i], cases[i].answer) << cases[i].command << " " << cases[i].args.dump();
}

TEST_F(WindowStateRun, SaveCommandRefreshesOnlyTheAspectsInItsFlags) {
    // The file is read after each command, while the program is running. The save at exit
    // refreshes every aspect and would hide which of them the flags had selected.
    std::vector<json> written;
    run([&](const Running& running) {
        live.position = {500, 400}; // moved without an event reaching the service
        live.size = {1000, 700};
        // The commands run on the UI thread, as this does: each has answered when the next line runs.
        running.call("save_window_state", {{"flags", 0}});
        written.push_back(saved());
        running.call("save_window_state", {{"flags", flag::kPosition}});
        written.push_back(saved());
    });
    EXPECT_EQ(answers, (std::vector<std::string>{"null", "null"}));
    ASSERT_EQ(written.size(), 2u);
    // Flags of 0 still write the file, with the entry as it was at creation, although the window
    // has moved and grown since.
    EXPECT_EQ(written[0]["main"], to_json(kLiveAtStart));
    // Only the position is taken over. The size stays at 800x600 although the window reports
    // 1000x700.
    EXPECT_EQ(written[1]["main"], to_json({.width = 800, .height = 600, .x = 500, .y = 400}));
}

TEST_F(WindowStateRun, RestoreCommandAppliesOnlyTheAspectsInItsFlags) {
    run([&](const Running& running) {
        // Drops the calls made when the window was created, so that what remains comes from the
        // command alone.
        live.calls.clear();
        running.call("restore_state", {{"label", "main"}, {"flags", flag::kSize | flag::kPosition}});
    });
    EXPECT_EQ(answers, std::vector<std::string>{"null"});
    // No file was there to read, so the values come from the entry the service made at creation.
    // The position is set before the size, and no call touches decorations, fullscreen or
    // visibility.
    EXPECT_EQ(live.calls, (Calls{"set_outer_position 40,30", "set_inner_size 800x600"}));
}

TEST_F(WindowStateRun, SaveCommandReturnsTheFailureOfTheFolder) {
    run([&](const Running& running) {
        // Switched off only now, so the start of the program still finds its folder and the
        // failure falls to the command and to the save at exit. The command passes on the message
        // of the folder function; the failed save at exit leaves no file and does not keep the
        // program from ending.
        folder_known = false;
        running.call("save_window_state", {{"flags", 63}});
    });
    EXPECT_EQ(answers, (std::vector<std::string>{"error: no configuration folder"}));
    EXPECT_FALSE(fs::exists(file));
}

} // namespace
} // namespace kovel::services::window_state
