/*
 * Stands in for the platform beneath the shell, so that tests can run an application without a
 * display. The fake backend keeps the handlers and windows it is given in a Log shared with the
 * test, which calls those handlers to play the platform's part. A fake window answers from a plain
 * state struct that the test can read and set. The event loop is a queue without a thread of its
 * own: tasks move only inside run() or run_posted_tasks(), on the thread that calls them.
 */
#pragma once

#include "bridge/invoke.hpp"
#include "shell/backend.hpp"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kovel::testing {

// The platform facts of the GTK backend, which the fakes stand in for.
inline constexpr bridge::PagePlatform kLinuxPagePlatform{"linux", "/", ":",
                                                         bridge::PagePlatform::SchemeAddress::SchemeHost};

// What a fake window reports, and the changes asked of it in order ("set_inner_size 800x600"). A test
// that follows one window's geometry gives the fake platform one of its own to share.
struct FakeWindowState {
    // The inner size, without the frame, whereas the position below is that of the outer corner.
    shell::PhysicalSize size{800, 600};
    shell::PhysicalPosition position{};
    bool maximized = false, minimized = false, visible = true, decorated = true, fullscreen = false;
    bool focused = false;
    bool knows_position = true; // not so under Wayland
    // A test that sets its own list must leave at least one entry, as the current and the primary
    // monitor are both read from the front.
    std::vector<shell::Monitor> monitors{{"fake", {0, 0}, {1920, 1080}, 1}};
    std::vector<std::string> calls;
    // Lets a test report a move from inside set_outer_position, as some platforms do.
    std::function<void(shell::Window&, shell::PhysicalPosition)> on_set_position;
};

class FakeWindow final : public shell::Window {
public:
    // Only a reference is kept, so a shared state must outlive the window. Without one it refers
    // to own_state_, which is declared further down and not yet constructed at this point; binding
    // a reference to it is allowed, reading from it here would not be.
    explicit FakeWindow(std::string label, FakeWindowState* shared_state = nullptr)
        : state(shared_state ? *shared_state : own_state_), label_(std::move(label)) {}

    const std::string& label() const override { return label_; }
    std::string title() const override { return title_; }
    bool is_visible() const override { return state.visible; }
    bool is_minimized() const override { return state.minimized; }
    bool is_maximized() const override { return state.maximized; }
    bool is_focused() const override { return state.focused; }
    bool is_decorated() const override { return state.decorated; }
    bool is_fullscreen() const override { return state.fullscreen; }
    shell::Theme theme() const override { return shell::Theme::Light; }
    std::vector<shell::Monitor> available_monitors() const override { return state.monitors; }
    // As in the other setters that change the state, the call is noted even when the value stays
    // the same, so a test can also see requests that were not needed.
    void set_decorations(bool decorated) override {
        change("set_decorations", decorated ? "true" : "false");
        state.decorated = decorated;
    }
    void set_outer_position(shell::PhysicalPosition position) override {
        change("set_outer_position", std::to_string(position.x) + "," + std::to_string(position.y));
        state.position = position;
        // Called after the new position is stored, so that a move reported from inside it finds
        // the window already there.
        if (state.on_set_position)
            state.on_set_position(*this, position);
    }
    void set_inner_size(shell::PhysicalSize size) override {
        change("set_inner_size", std::to_string(size.width) + "x" + std::to_string(size.height));
        state.size = size;
    }
    void maximize() override {
        change("maximize");
        state.maximized = true;
    }
    void set_fullscreen(bool fullscreen) override {
        change("set_fullscreen", fullscreen ? "true" : "false");
        state.fullscreen = fullscreen;
    }
    void show() override {
        change("show");
        state.visible = true;
    }
    void hide() override {
        change("hide");
        state.visible = false;
    }
    void minimize() override {
        change("minimize");
        state.minimized = true;
    }
    void set_focus() override {
        change("set_focus");
        state.focused = true;
    }
    double scale_factor() const override { return 1; }
    shell::PhysicalSize inner_size() const override { return state.size; }
    // The pretended frame is 1 pixel wide at the left, right and bottom and 29 at the top: 800x600
    // inside makes 802x630 outside. inner_position() uses the same frame, so the two have to be
    // changed together.
    shell::PhysicalSize outer_size() const override { return {state.size.width + 2, state.size.height + 30}; }
    shell::PhysicalPosition inner_position() const override {
        return {state.position.x + 1, state.position.y + 29};
    }
    bool is_resizable() const override { return true; }
    bool is_closable() const override { return true; }
    bool is_maximizable() const override { return true; }
    bool is_minimizable() const override { return true; }
    bool is_always_on_top() const override { return false; }
    std::optional<shell::Monitor> current_monitor() const override { return available_monitors()[0]; }
    std::optional<shell::Monitor> primary_monitor() const override { return available_monitors()[0]; }
    shell::PhysicalPosition cursor_position() const override { return {5, 6}; }
    void toggle_maximize() override {
        change("toggle_maximize");
        state.maximized = !state.maximized;
    }
    // Kept in a member and left out of state.calls, so that a test comparing the list of calls is
    // not disturbed by it.
    void request_user_attention(bool wanted) override { attention = wanted; }
    void toggle_devtools() override { devtools_open = !devtools_open; }
    shell::PhysicalPosition outer_position() const override { return state.position; }
    bool knows_position() const override { return state.knows_position; }
    // Leaves state.focused as it is: the request and its token are noted, but asking for focus
    // does not give it here.
    void request_focus(const std::string& activation_token) override {
        ++focus_requests;
        last_activation_token = activation_token;
    }
    std::string url() const override { return start_url; }
    // Nothing runs the script. The texts pile up in order until the test clears them.
    void evaluate_script(const std::string& script) override { scripts.push_back(script); }
    // The menu bar and popups share activate_menu_item, and the later call wins. A test that uses
    // both must choose its item before the other menu is set.
    void set_menu(std::optional<shell::MenuEntry> shown, shell::MenuActivation on_activate) override {
        menu = std::move(shown);
        activate_menu_item = std::move(on_activate);
    }
    void popup_menu(shell::MenuEntry shown, std::optional<shell::PhysicalPosition> position,
                    shell::MenuActivation on_activate) override {
        popup = std::move(shown);
        popup_position = position;
        activate_menu_item = std::move(on_activate);
    }

    FakeWindowState& state;
    std::string title_;
    std::string start_url;
    int focus_requests = 0;
    std::string last_activation_token;
    bool attention = false, devtools_open = false;
    std::vector<std::string> init_scripts;
    std::string script_condition;
    std::vector<std::string> scripts;
    std::optional<shell::MenuEntry> menu, popup; // the menu bar, the last popup menu
    std::optional<shell::PhysicalPosition> popup_position;
    shell::MenuActivation activate_menu_item; // as the user would, from the last menu shown

private:
    void change(const std::string& name, const std::string& argument = "") {
        state.calls.push_back(argument.empty() ? name : name + " " + argument);
    }

    FakeWindowState own_state_;
    std::string label_;
};

// Records what the shell asks of the platform; the event loop is a queue run by run().
class FakeBackend final : public shell::Backend {
public:
    // Kept apart from the backend because the application takes that over; through its own
    // shared_ptr the test can still reach everything in here, before, during and after the run.
    struct Log {
        std::vector<std::string> events;
        std::map<std::string, shell::SchemeHandler> schemes;
        std::vector<std::shared_ptr<FakeWindow>> windows;
        shell::WindowEventSink sink;
        shell::MessageHandler message_handler;
        bool fail_window_creation = false;
        FakeWindowState* window_state = nullptr; // owned by the test; shared by the windows created
        std::deque<std::function<void()>> tasks; // the event loop's queue

        // Runs what was posted to the event loop after it ended.
        void run_posted_tasks() {
            // Each task leaves the queue before it runs, so a task that calls this function does
            // not meet itself again. Tasks posted along the way are run too, which means that one
            // that keeps posting itself would never let this end. An exit code already set makes
            // no difference here.
            while (!tasks.empty()) {
                auto task = std::move(tasks.front());
                tasks.pop_front();
                task();
            }
        }
    };

    explicit FakeBackend(std::shared_ptr<Log> log) : log_(std::move(log)) {}

    void register_scheme(const std::string& scheme, shell::SchemeHandler handler) override {
        // emplace keeps the first handler: registering the same scheme again changes nothing.
        log_->schemes.emplace(scheme, std::move(handler));
    }
    Result<std::shared_ptr<shell::Window>>
    create_window(const config::WindowConfig& config, const std::string& start_url,
                  const shell::PageScripts& page_scripts,
                  const std::function<void(shell::Window&)>& before_show) override {
        if (log_->fail_window_creation)
            return make_error("no display");
        auto window = std::make_shared<FakeWindow>(config.label, log_->window_state);
        window->title_ = config.title.value_or("");
        window->start_url = start_url;
        window->init_scripts = page_scripts.scripts;
        window->script_condition = page_scripts.condition;
        log_->events.push_back("window " + config.label);
        // The window is complete at this point but not yet in the Log, so code called from here
        // does not find it among the windows. The Log's own reference, taken next, keeps it alive
        // even after the application has let go of it.
        before_show(*window);
        log_->windows.push_back(window);
        return std::shared_ptr<shell::Window>(window);
    }
    void set_window_event_sink(shell::WindowEventSink sink) override { log_->sink = std::move(sink); }
    void set_message_handler(shell::MessageHandler handler) override {
        log_->message_handler = std::move(handler);
    }
    int run(std::function<void()> on_ready) override {
        // Goes to the end of the queue, so tasks posted before run() come first.
        log_->tasks.push_back(std::move(on_ready));
        // The exit code is looked at between tasks: the task that calls exit() still finishes, and
        // those behind it stay queued for run_posted_tasks(). With a code set before run(), not
        // even on_ready is called.
        while (!exit_code_ && !log_->tasks.empty()) {
            auto task = std::move(log_->tasks.front());
            log_->tasks.pop_front();
            task();
        }
        // -1 means that the queue ran empty without anyone asking to exit. A real loop would wait
        // for more, which here would hang the test.
        return exit_code_.value_or(-1);
    }
    void exit(int code) override { exit_code_ = code; }
    void post(std::function<void()> task) override { log_->tasks.push_back(std::move(task)); }
    const bridge::PagePlatform& page_platform() const override { return kLinuxPagePlatform; }

private:
    std::shared_ptr<Log> log_;
    std::optional<int> exit_code_;
};

// An answer as tests compare it: "error: " + the message, or the JSON text.
inline std::string describe(const bridge::InvokeAnswer& answer) {
    // The error's value has to be a JSON string; get<std::string>() throws on anything else.
    if (const auto* error = std::get_if<bridge::InvokeError>(&answer))
        return "error: " + error->value.get<std::string>();
    if (const auto* text = std::get_if<bridge::JsonText>(&answer))
        return text->text;
    // dump() writes no white space and puts object keys in alphabetical order, so expected texts
    // must be written that way, whereas a JsonText above comes back exactly as the command wrote
    // it.
    if (const auto* value = std::get_if<nlohmann::json>(&answer))
        return value->dump();
    return "unexpected answer kind";
}

} // namespace kovel::testing
