/*
 * Answers page script's questions and requests about windows and web views. Most commands are a
 * `WindowQuery`, a function from a call and a window to JSON or an error. `on_window` carries such
 * a query to the UI thread, finds the window there, and resolves or rejects the call with the
 * outcome. `WindowService` takes its queries from a table, while `WebviewService` picks them by
 * comparing names. The two listing commands name no single window, so they are answered directly
 * in `handle`.
 */
#include "shell/app.hpp"
#include "shell/builtin/builtin.hpp"

#include <map>

namespace kovel::shell::builtin {
namespace {

nlohmann::json position_json(PhysicalPosition p) {
    return {{"x", p.x}, {"y", p.y}};
}
nlohmann::json size_json(PhysicalSize s) {
    return {{"width", s.width}, {"height", s.height}};
}

// Having no monitor is a valid answer, sent as JSON null and not as an error. Callers holding a
// plain `Monitor` can pass it too, as it converts to a filled optional.
nlohmann::json monitor_json(const std::optional<Monitor>& monitor) {
    if (!monitor)
        return nullptr;
    return {{"name", monitor->name},
            {"size", size_json(monitor->size)},
            {"position", position_json(monitor->position)},
            {"scaleFactor", monitor->scale_factor}};
}

using WindowQuery = std::function<Result<nlohmann::json>(const bridge::Invoke&, Window&)>;

// A query that takes no arguments and cannot fail.
template <class Query> WindowQuery simple(Query query) {
    // The query is captured by value, because the returned function outlives this call. Queries
    // that need arguments or can fail are written out as a full `WindowQuery` instead.
    return [query](const bridge::Invoke&, Window& window) -> Result<nlohmann::json> {
        // The parentheses matter: with braces, nlohmann's list constructor could wrap the value in
        // an array of one element. A query returning `nullptr` gives JSON null.
        return nlohmann::json(query(window));
    };
}

// The window commands that pages may call. Each names its window by `label` (default: the caller's)
// and runs on the UI thread, which owns the windows.
const std::map<std::string, WindowQuery, std::less<>>& window_commands() {
    // Built at the first call and not changed afterwards, so iterators and references into it stay
    // valid for the life of the program.
    static const std::map<std::string, WindowQuery, std::less<>> commands = {
        {"title", simple([](Window& w) { return nlohmann::json(w.title()); })},
        {"theme",
         simple([](Window& w) { return nlohmann::json(w.theme() == Theme::Dark ? "dark" : "light"); })},
        {"scale_factor", simple([](Window& w) { return nlohmann::json(w.scale_factor()); })},
        {"inner_position",
         simple([](Window& w) { return nlohmann::json(position_json(w.inner_position())); })},
        {"outer_position",
         simple([](Window& w) { return nlohmann::json(position_json(w.outer_position())); })},
        {"inner_size", simple([](Window& w) { return nlohmann::json(size_json(w.inner_size())); })},
        {"outer_size", simple([](Window& w) { return nlohmann::json(size_json(w.outer_size())); })},
        {"is_fullscreen", simple([](Window& w) { return nlohmann::json(w.is_fullscreen()); })},
        {"is_minimized", simple([](Window& w) { return nlohmann::json(w.is_minimized()); })},
        {"is_maximized", simple([](Window& w) { return nlohmann::json(w.is_maximized()); })},
        {"is_focused", simple([](Window& w) { return nlohmann::json(w.is_focused()); })},
        {"is_decorated", simple([](Window& w) { return nlohmann::json(w.is_decorated()); })},
        {"is_resizable", simple([](Window& w) { return nlohmann::json(w.is_resizable()); })},
        {"is_maximizable", simple([](Window& w) { return nlohmann::json(w.is_maximizable()); })},
        {"is_minimizable", simple([](Window& w) { return nlohmann::json(w.is_minimizable()); })},
        {"is_closable", simple([](Window& w) { return nlohmann::json(w.is_closable()); })},
        {"is_visible", simple([](Window& w) { return nlohmann::json(w.is_visible()); })},
        {"is_enabled", simple([](Window&) { return nlohmann::json(true); })},
        {"is_always_on_top", simple([](Window& w) { return nlohmann::json(w.is_always_on_top()); })},
        {"current_monitor",
         simple([](Window& w) { return nlohmann::json(monitor_json(w.current_monitor())); })},
        {"primary_monitor",
         simple([](Window& w) { return nlohmann::json(monitor_json(w.primary_monitor())); })},
        {"available_monitors",
         [](const bridge::Invoke&, Window& w) -> Result<nlohmann::json> {
             // Starts as an explicit array, since a default `json` is null: with no monitors the
             // page gets an empty list, not null.
             nlohmann::json list = nlohmann::json::array();
             for (const auto& monitor : w.available_monitors())
                 list.push_back(monitor_json(monitor));
             return list;
         }},
        {"monitor_from_point",
         [](const bridge::Invoke& invoke, Window& w) -> Result<nlohmann::json> {
             // A missing or malformed coordinate ends the query with its own error, before the
             // monitors are looked at.
             auto x = invoke.arg<double>("x");
             if (!x)
                 return x.error();
             auto y = invoke.arg<double>("y");
             if (!y)
                 return y.error();
             // The left and top edges belong to a monitor, the right and bottom ones do not. With
             // one monitor at x 0, 1920 wide, and a second starting at x 1920, the point x 1919.5
             // falls on the first and x 1920 on the second, so neighbours do not both claim a
             // shared edge. Where monitors overlap, the first in the list wins.
             for (const auto& m : w.available_monitors())
                 if (*x >= m.position.x && *x < m.position.x + double(m.size.width) && *y >= m.position.y &&
                     *y < m.position.y + double(m.size.height))
                     return monitor_json(m);
             // A point outside all monitors answers null, not an error.
             return nlohmann::json();
         }},
        {"cursor_position",
         simple([](Window& w) { return nlohmann::json(position_json(w.cursor_position())); })},
        {"show", simple([](Window& w) { return (w.show(), nullptr); })},
        {"hide", simple([](Window& w) { return (w.hide(), nullptr); })},
        {"minimize", simple([](Window& w) { return (w.minimize(), nullptr); })},
        {"internal_toggle_maximize",
         [](const bridge::Invoke&, Window& w) -> Result<nlohmann::json> {
             // A window that may not be resized or maximized is left as it is, and the call still
             // succeeds with null.
             if (w.is_resizable() && w.is_maximizable())
                 w.toggle_maximize();
             return nlohmann::json();
         }},
        {"request_user_attention",
         [](const bridge::Invoke& invoke, Window& w) -> Result<nlohmann::json> {
             // 1 is "critical", 2 "informational"; null clears the request. Both kinds mark the window alike
             // here.
             auto kind = invoke.arg<std::optional<std::uint32_t>>("value");
             if (!kind)
                 return kind.error();
             // Only the presence of a value counts, so 1 and 2 both pass true and null passes
             // false.
             w.request_user_attention(kind->has_value());
             return nlohmann::json();
         }},
        // Overlay icons on the task-bar button do not exist on this desktop: accepted, without effect.
        {"set_overlay_icon", simple([](Window&) { return nlohmann::json(nullptr); })},
    };
    return commands;
}

// Runs `query` on the UI thread for the window the call names, and answers with its result.
void on_window(const AppHandle& app, const bridge::Invoke& invoke, const WindowQuery& query) {
    // The label is decoded before the move to the UI thread, so a malformed one is rejected at
    // once.
    auto label = invoke.arg<std::optional<std::string>>("label");
    if (!label)
        return invoke.reject(label.error().message);
    std::string name = label->value_or(invoke.window_label);
    // Captured by value, since the task may run after this function has returned. `query` in
    // particular can refer to a temporary, as in the calls from `WebviewService`, which is gone
    // once that statement ends.
    app.run_on_ui_thread([app, invoke, query, name] {
        // Looked up here and not before the hand-over, because the window may close in between.
        // Only its name travels with the task.
        auto window = app.window(name);
        if (!window)
            return invoke.reject("window not found");
        // From here the call gets one answer: a rejection returns early, otherwise the result is
        // moved into `resolve`.
        auto result = query(invoke, *window);
        if (!result)
            return invoke.reject(result.error().message);
        invoke.resolve(std::move(*result));
    });
}

class WindowService final : public AppAwareService {
public:
    std::string_view name() const override { return "window"; }

    // True means the command was recognised, not that it succeeded: the answer may come later from
    // the UI thread and may be a rejection. False leaves an unknown command unanswered here.
    bool handle(const bridge::Invoke& invoke) override {
        if (invoke.command_name == "get_all_windows") {
            nlohmann::json labels = nlohmann::json::array();
            for (const auto& window : app().windows())
                labels.push_back(window->label());
            invoke.resolve(std::move(labels));
            return true;
        }
        auto command = window_commands().find(invoke.command_name);
        if (command == window_commands().end())
            return false;
        on_window(app(), invoke, command->second);
        return true;
    }
};

// Each window holds one web view that fills it and carries the window's label.
class WebviewService final : public AppAwareService {
public:
    std::string_view name() const override { return "webview"; }

    // Returns true and false in the same sense as `WindowService::handle`. A new command needs its
    // own branch before the last one, which turns down unknown names.
    bool handle(const bridge::Invoke& invoke) override {
        const std::string& command = invoke.command_name;
        if (command == "get_all_webviews") {
            nlohmann::json views = nlohmann::json::array();
            for (const auto& window : app().windows())
                views.push_back({{"label", window->label()}, {"windowLabel", window->label()}});
            invoke.resolve(std::move(views));
        } else if (command == "webview_position") {
            // The view fills its window, so its position is a default-made one and the window is
            // not asked. Going through `on_window` still rejects a label that names no window.
            on_window(app(), invoke, simple([](Window&) { return nlohmann::json(position_json({})); }));
        } else if (command == "webview_size") {
            // For the same reason the view's size is the window's inner size, without the frame.
            on_window(app(), invoke,
                      simple([](Window& w) { return nlohmann::json(size_json(w.inner_size())); }));
        } else if (command == "internal_toggle_devtools") {
            on_window(app(), invoke, [](const bridge::Invoke&, Window& w) -> Result<nlohmann::json> {
                w.toggle_devtools();
                return nlohmann::json();
            });
        } else {
            return false;
        }
        return true;
    }
};

} // namespace

std::unique_ptr<Service> window_service() {
    return std::make_unique<WindowService>();
}
std::unique_ptr<Service> webview_service() {
    return std::make_unique<WebviewService>();
}

} // namespace kovel::shell::builtin
