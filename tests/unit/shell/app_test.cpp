/*
 * Runs a whole application over a fake platform, so that the order of start-up, events and exit
 * can be asserted without a display. A test fills an AppBuilder, the Harness builds it, and run()
 * then creates the window and works the fake event loop. Services write into the harness's log by
 * reference, so each test declares the Harness before the application. Once the loop has ended,
 * window events are fed by calling the sink that the application left with the platform. The
 * worker pool test stands apart: it needs real threads and no application.
 */
#include "shell/app.hpp"
#include "shell/worker_pool.hpp"
#include "tests/unit/config/test_context.hpp"
#include "tests/unit/shell/fakes.hpp"

#include <future>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <tuple>

namespace kovel::shell {
namespace {

using testing::FakeBackend;

// Writes what it is told into a shared log, so that the order across services shows.
class RecordingService : public Service {
public:
    RecordingService(std::string name, std::vector<std::string>& log, bool fail_init = false)
        : name_(std::move(name)), log_(log), fail_init_(fail_init) {}

    std::string_view name() const override { return name_; }
    // The entry is written before the failure is returned, so a service that cannot start still
    // shows that it was asked: "a init", then the error.
    Result<void> init(AppHandle app, const nlohmann::json* settings) override {
        log_.push_back(name_ + " init" + (settings ? " with settings" : ""));
        app_ = app;
        if (fail_init_)
            return make_error(name_ + " cannot start");
        return {};
    }
    void on_window_ready(Window& window) override {
        log_.push_back(name_ + " window-ready " + window.label());
    }
    // The event is changed in place: prevent_close() marks the very object the sender holds, and
    // that is how the refusal gets back to whoever called the sink.
    void on_window_event(Window&, WindowEvent& event) override {
        if (auto* close = std::get_if<window_event::CloseRequested>(&event)) {
            log_.push_back(name_ + " close-requested");
            if (keep_open)
                close->prevent_close();
        }
    }
    // Whatever is not Ready is written as "exit", so a further kind of run event would show under
    // that name until it gets its own.
    void on_run_event(RunEvent event) override {
        log_.push_back(name_ + (event == RunEvent::Ready ? " ready" : " exit"));
    }

    bool keep_open = false;

private:
    std::string name_;
    std::vector<std::string>& log_;
    bool fail_init_;
    std::optional<AppHandle> app_;
};

struct Harness {
    std::shared_ptr<FakeBackend::Log> platform = std::make_shared<FakeBackend::Log>();
    std::vector<std::string> log;

    // Uses the builder up, so callers move theirs in. Services have been initialised when this
    // returns, but no window exists yet; that waits for run().
    Result<App> build(AppBuilder builder) {
        return std::move(builder).build(testing::make_test_context(),
                                        std::make_unique<FakeBackend>(platform));
    }

    // An application whose loop has run up to readiness and ended, its window created; events are then
    // fed to the window by hand.
    Result<App> build_and_start() {
        AppBuilder builder;
        // Without an exit code the fake loop would work its queue until it is empty and return -1,
        // which the check below would take for a failure.
        builder.setup([](AppHandle app) {
            app.exit(0);
            return Result<void>();
        });
        auto app = build(std::move(builder));
        // A failed build is not run but returned as it is, so the test sees the build's own error.
        if (app && app->run() != 0)
            return make_error("the loop did not end with code 0");
        return app;
    }
};

TEST(App, InitialisesServicesInOrderThenWindowsSetupAndReady) {
    Harness h;
    AppBuilder builder;
    builder.service(std::make_unique<RecordingService>("os", h.log))
        .service(std::make_unique<RecordingService>("updater", h.log))
        .setup([&](AppHandle app) {
            // to_string turns the comparison into 0 or 1; the 1 expected below proves that the
            // window is there before setup is called.
            h.log.push_back("setup sees main: " + std::to_string(app.window("main") != nullptr));
            // Neither 0 nor the fake loop's own -1, so a 7 from run() can only come from here. The
            // services still log "ready" after it: exit() does not cut short the task that calls
            // it.
            app.exit(7);
            return Result<void>();
        });
    auto app = h.build(std::move(builder));
    ASSERT_TRUE(app);
    // Compared before run() as well, to tie initialisation to the build and not to the loop.
    EXPECT_EQ(h.log, (std::vector<std::string>{"os init", "updater init with settings"}));

    EXPECT_EQ(app->run(), 7);
    EXPECT_EQ(h.log,
              (std::vector<std::string>{"os init", "updater init with settings", "os window-ready main",
                                        "updater window-ready main", "setup sees main: 1", "os ready",
                                        "updater ready", "os exit", "updater exit"}));
    ASSERT_EQ(h.platform->windows.size(), 1u);
    EXPECT_EQ(h.platform->windows[0]->title(), "Kovel Connect");
    EXPECT_EQ(h.platform->windows[0]->url(), "kovel://localhost/index.html");
}

TEST(App, FirstFailingServiceStopsTheBuild) {
    Harness h;
    AppBuilder builder;
    // The second service would start without trouble, so its absence from the log shows that the
    // build stops at the first error and does not go on to collect others.
    builder.service(std::make_unique<RecordingService>("a", h.log, true))
        .service(std::make_unique<RecordingService>("b", h.log));
    auto app = h.build(std::move(builder));
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error().message, "a cannot start");
    EXPECT_EQ(h.log, std::vector<std::string>{"a init"});
}

TEST(App, ServesTheSplashPageAtTheAssetScheme) {
    Harness h;
    auto app = h.build(AppBuilder());
    ASSERT_TRUE(app);
    // operator[] below would quietly insert an empty handler for a missing scheme, so its presence
    // is asserted first.
    ASSERT_TRUE(h.platform->schemes.contains("kovel"));
    HttpResponse response;
    // The address names no file, yet a page has to come back. The callback must have run by the
    // time the call returns, since the response is read next and no posted task is run in between.
    h.platform->schemes["kovel"]({"GET", "kovel://localhost/", {}, {}, {}}, "main",
                                 [&](HttpResponse r) { response = std::move(r); });
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(*response.header("Content-Type"), "text/html");
    EXPECT_EQ(*response.header("Access-Control-Allow-Origin"), "kovel://localhost");
}

TEST(App, CloseRequestCanBeKeptOpenByAService) {
    Harness h;
    auto keeper = std::make_unique<RecordingService>("keeper", h.log);
    // Set while the test still holds the service; the builder owns it from the next statement on.
    keeper->keep_open = true;
    AppBuilder builder;
    builder.service(std::move(keeper)).setup([](AppHandle app) {
        app.exit(0);
        return Result<void>();
    });
    auto app = h.build(std::move(builder));
    ASSERT_TRUE(app);
    ASSERT_EQ(app->run(), 0);
    WindowEvent event = window_event::CloseRequested{};
    h.platform->sink(*h.platform->windows[0], event);
    EXPECT_TRUE(std::get<window_event::CloseRequested>(event).prevented());

    // On this event the application forgets the window, so the lookup by label gives null. The
    // platform log still holds the fake window itself, which keeps the reference passed to the
    // sink valid.
    WindowEvent destroyed = window_event::Destroyed{};
    h.platform->sink(*h.platform->windows[0], destroyed);
    EXPECT_EQ(app->handle().window("main"), nullptr);
}

TEST(App, CloseRequestListenerKeepsTheWindowOpenOnlyWhileItsPageLasts) {
    Harness h;
    auto app = h.build_and_start();
    ASSERT_TRUE(app);
    auto& window = *h.platform->windows[0];
    auto close_request = [&] {
        // A new event for each request, since the mark left by a refusal stays on the object and
        // would be read again the next time.
        WindowEvent event = window_event::CloseRequested{};
        h.platform->sink(window, event);
        return std::get<window_event::CloseRequested>(event).prevented();
    };
    // No service is registered here, so the page's listener alone has to hold the close back.
    ASSERT_TRUE(app->handle().events().listen("main", "kovel://close-requested",
                                              {bridge::EventTarget::Kind::Window, "main"}, 1));
    EXPECT_TRUE(close_request());
    // A new document drops the listeners of the page before it. If they stayed, a page that is
    // gone could keep the window from ever closing.
    WindowEvent reloaded = window_event::NewDocument{};
    h.platform->sink(window, reloaded);
    EXPECT_FALSE(close_request());
}

// Which page listeners of the window "main" each built-in window event reaches, by their targets.
TEST(App, BuiltinWindowEventsReachTheListenersTheirTargetsName) {
    Harness h;
    auto app = h.build_and_start();
    ASSERT_TRUE(app);
    auto& window = *h.platform->windows[0];

    using Kind = bridge::EventTarget::Kind;
    const std::vector<std::pair<std::string, bridge::EventTarget>> targets = {
        {"any", {Kind::Any, ""}},
        {"app", {Kind::App, ""}},
        {"window main", {Kind::Window, "main"}},
        {"window other", {Kind::Window, "other"}},
        {"webview main", {Kind::Webview, "main"}},
        {"webview other", {Kind::Webview, "other"}},
        {"webview-window main", {Kind::WebviewWindow, "main"}},
        {"webview-window other", {Kind::WebviewWindow, "other"}},
        {"any-label main", {Kind::AnyLabel, "main"}},
        {"any-label other", {Kind::AnyLabel, "other"}},
    };
    // The label alone is not enough: webview and any-label targets naming "main" are passed over
    // for these events.
    const std::set<std::string> window_listeners = {"any", "window main", "webview-window main"};
    // Dragging concerns the web view too, so the webview and any-label targets for "main" join in.
    // Targets labelled "other" get nothing in either set.
    const std::set<std::string> drag_listeners = {"any", "window main", "webview main", "webview-window main",
                                                  "any-label main"};
    using Phase = window_event::FileDrag::Phase;
    const std::vector<std::tuple<std::string, WindowEvent, std::set<std::string>>> cases = {
        {"resize", window_event::Resized{{800, 600}}, window_listeners},
        {"move", window_event::Moved{{10, 20}}, window_listeners},
        {"close-requested", window_event::CloseRequested{}, window_listeners},
        {"focus", window_event::Focused{true}, window_listeners},
        {"blur", window_event::Focused{false}, window_listeners},
        {"scale-change", window_event::ScaleFactorChanged{2, {1600, 1200}}, window_listeners},
        {"theme-changed", window_event::ThemeChanged{Theme::Dark}, window_listeners},
        {"drag-enter", window_event::FileDrag{Phase::Enter, {"/a"}, {1, 2}}, drag_listeners},
        {"drag-over", window_event::FileDrag{Phase::Over, {}, {1, 2}}, drag_listeners},
        {"drag-drop", window_event::FileDrag{Phase::Drop, {"/a"}, {1, 2}}, drag_listeners},
        {"drag-leave", window_event::FileDrag{Phase::Leave, {}, {}}, drag_listeners},
    };
    // Copied and not bound by reference, because the sink wants an event it may change and the
    // cases are const.
    for (auto [suffix, event, expected] : cases) {
        const std::string name = "kovel://" + suffix;
        std::map<std::uint32_t, std::string> listener_names;
        for (const auto& [target_name, target] : targets) {
            auto id = app->handle().events().listen("main", name, target, 1);
            ASSERT_TRUE(id);
            listener_names[*id] = target_name;
        }
        // Whatever registering has posted is run and its scripts are thrown away, so that what is
        // found later comes from the event.
        h.platform->run_posted_tasks();
        window.scripts.clear();
        h.platform->sink(window, event);
        // The loop has ended, so a delivery that was posted would stay in the queue unless it is
        // run here.
        h.platform->run_posted_tasks();

        // The delivery script ends with the JSON array of the listeners' ids.
        std::set<std::string> reached;
        for (const auto& script : window.scripts)
            if (script.find("\"" + name + "\"") != std::string::npos) {
                // Taken from the last '[' to the last ']', as the payload may hold arrays of its
                // own. With '[' at offset 40 and ']' at 44, substr takes 44 - 40 + 1 = 5
                // characters, such as "[3,5]".
                auto ids = nlohmann::json::parse(
                    script.substr(script.rfind('['), script.rfind(']') - script.rfind('[') + 1));
                // at() throws on an id that was not registered in this round, so a stray listener
                // cannot pass unnoticed.
                for (std::uint32_t id : ids)
                    reached.insert(listener_names.at(id));
            }
        EXPECT_EQ(reached, expected) << name;
    }
}

// The type is the key: an int and a string live side by side, while a second int is turned away
// with false and the stored 1 stays. A type that was not stored gives null.
TEST(App, ManagedStateKeepsTheFirstObjectPerType) {
    Harness h;
    auto app = h.build(AppBuilder());
    ASSERT_TRUE(app);
    auto handle = app->handle();
    EXPECT_EQ(handle.state<int>(), nullptr);
    EXPECT_TRUE(handle.manage(std::make_shared<int>(1)));
    EXPECT_FALSE(handle.manage(std::make_shared<int>(2)));
    EXPECT_TRUE(handle.manage(std::make_shared<std::string>("text")));
    EXPECT_EQ(*handle.state<int>(), 1);
    EXPECT_EQ(*handle.state<std::string>(), "text");
}

TEST(App, ServiceRegisteredAtRunTimeIsInitialisedAtOnce) {
    Harness h;
    auto app = h.build(AppBuilder());
    ASSERT_TRUE(app);
    // The loop has not run, so the entry in the log can only come from this call.
    auto registered = app->handle().register_service(std::make_unique<RecordingService>("autostart", h.log));
    EXPECT_TRUE(registered);
    EXPECT_EQ(h.log, std::vector<std::string>{"autostart init"});
    auto failed = app->handle().register_service(std::make_unique<RecordingService>("broken", h.log, true));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "broken cannot start");
}

// A command that finishes after the program has let go of everything ends the pool on its own thread.
TEST(WorkerPool, EndsOnTheThreadOfTheTaskThatHeldItLast) {
    std::promise<std::thread::id> ended;
    // Runs on whichever thread drops the last reference. The thread is reported only after delete
    // has returned, so a value in the promise also proves that the destructor came to its end.
    std::shared_ptr<WorkerPool> pool(new WorkerPool(2), [&](WorkerPool* last) {
        delete last;
        ended.set_value(std::this_thread::get_id());
    });
    std::promise<void> released;
    // The task holds its own reference to the pool and waits, so that it is still running when the
    // test lets go. share() makes the future copyable, and the closure with it.
    pool->submit([pool, released = released.get_future().share()] { released.wait(); });
    // Must come before the release: a task that finished earlier would leave the last reference to
    // the test's own thread.
    pool.reset();
    released.set_value();
    auto on_thread = ended.get_future();
    // A pool that waited for the very thread it ends on would never report; the limit turns that
    // into a failed assertion instead of a hang.
    ASSERT_EQ(on_thread.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(on_thread.get(), std::this_thread::get_id());
}

TEST(AppDeathTest, WindowThatCannotBeCreatedIsFatal) {
    Harness h;
    h.platform->fail_window_creation = true;
    // The build succeeds although no window can be made. EXPECT_DEATH then runs the loop in a
    // child process and looks for the message, with the fake platform's "no display" in it, on its
    // error output.
    auto app = h.build(AppBuilder());
    ASSERT_TRUE(app);
    EXPECT_DEATH(app->run(), "Failed to setup app: no display");
}

} // namespace
} // namespace kovel::shell
