/*
 * Answers the pages' calls on windows from two command tables, one for the window and one for its
 * web view. One class serves both: the factories at the end give it a name, a list command, a
 * function that builds a list entry and a table. A handler picks the window by label and passes it
 * to the table's row, whose lambda reads or changes it. The commands are registered for the UI
 * thread, where the windows belong.
 */
#include "services/window/window_service.hpp"

#include "bridge/command_table.hpp"
#include "shell/app.hpp"

namespace kovel::services::window {
namespace {

using shell::Monitor;
using shell::PhysicalPosition;
using shell::PhysicalSize;
using shell::Theme;
using shell::Window;

// Each inner pair starts with a string, so nlohmann::json builds an object and not an array: x 10
// and y 20 become {"x": 10, "y": 20}.
nlohmann::json position_json(PhysicalPosition p) {
    return {{"x", p.x}, {"y", p.y}};
}
nlohmann::json size_json(PhysicalSize s) {
    return {{"width", s.width}, {"height", s.height}};
}

// Gives null when there is no monitor. A plain Monitor converts to the optional, so the list and
// point commands use this function too.
nlohmann::json monitor_json(const std::optional<Monitor>& monitor) {
    if (!monitor)
        return nullptr;
    return {{"name", monitor->name},
            {"size", size_json(monitor->size)},
            {"position", position_json(monitor->position)},
            {"scaleFactor", monitor->scale_factor}};
}

// Commands on one window, which runs them on the UI thread.
using WindowCommands = bridge::CommandTable<Window>;

// The window commands that pages may call.
const WindowCommands& window_commands() {
    // Static because the service keeps a reference to the table and its handlers keep references
    // to the rows.
    static const WindowCommands commands(
        bridge::RunsOn::UiThread,
        {
            {"title", [](Window& w) { return w.title(); }},
            {"theme", [](Window& w) { return w.theme() == Theme::Dark ? "dark" : "light"; }},
            {"scale_factor", [](Window& w) { return w.scale_factor(); }},
            {"inner_position", [](Window& w) { return position_json(w.inner_position()); }},
            {"outer_position", [](Window& w) { return position_json(w.outer_position()); }},
            {"inner_size", [](Window& w) { return size_json(w.inner_size()); }},
            {"outer_size", [](Window& w) { return size_json(w.outer_size()); }},
            {"is_fullscreen", [](Window& w) { return w.is_fullscreen(); }},
            {"is_minimized", [](Window& w) { return w.is_minimized(); }},
            {"is_maximized", [](Window& w) { return w.is_maximized(); }},
            {"is_focused", [](Window& w) { return w.is_focused(); }},
            {"is_decorated", [](Window& w) { return w.is_decorated(); }},
            {"is_resizable", [](Window& w) { return w.is_resizable(); }},
            {"is_maximizable", [](Window& w) { return w.is_maximizable(); }},
            {"is_minimizable", [](Window& w) { return w.is_minimizable(); }},
            {"is_closable", [](Window& w) { return w.is_closable(); }},
            {"is_visible", [](Window& w) { return w.is_visible(); }},
            {"is_enabled", [](Window&) { return true; }},
            {"is_always_on_top", [](Window& w) { return w.is_always_on_top(); }},
            {"current_monitor", [](Window& w) { return monitor_json(w.current_monitor()); }},
            {"primary_monitor", [](Window& w) { return monitor_json(w.primary_monitor()); }},
            {"available_monitors",
             [](Window& w) {
                 // Starts as an explicit array: a default json value is null, and would stay null
                 // if there were no monitors.
                 nlohmann::json list = nlohmann::json::array();
                 for (const auto& monitor : w.available_monitors())
                     list.push_back(monitor_json(monitor));
                 return list;
             }},
            {"monitor_from_point",
             {"x", "y"},
             [](Window& w, double x, double y) {
                 // The right and bottom edges are excluded, so a point on a shared border belongs
                 // to one monitor only. A monitor at x -1920 with width 1920 ends at 0: x -1 lies
                 // in it, x 0 in its neighbour. The sums are made in double, which keeps negative
                 // positions correct.
                 for (const auto& m : w.available_monitors())
                     if (x >= m.position.x && x < m.position.x + double(m.size.width) && y >= m.position.y &&
                         y < m.position.y + double(m.size.height))
                         return monitor_json(m);
                 // A point outside every monitor gives null. It is written as a json value because
                 // both returns of the lambda must have the same type.
                 return nlohmann::json();
             }},
            {"cursor_position", [](Window& w) { return position_json(w.cursor_position()); }},
            {"show", [](Window& w) { w.show(); }},
            {"hide", [](Window& w) { w.hide(); }},
            {"minimize", [](Window& w) { w.minimize(); }},
            {"internal_toggle_maximize",
             [](Window& w) {
                 // A window that may not be resized or maximised is left as it is, and the call
                 // still succeeds.
                 if (w.is_resizable() && w.is_maximizable())
                     w.toggle_maximize();
             }},
            // 1 is "critical", 2 "informational"; null clears the request. Both kinds mark the window alike
            // here.
            {"request_user_attention",
             {"value"},
             [](Window& w, std::optional<std::uint32_t> kind) {
                 // Only the presence of a number counts; its value is not checked, so 7 marks the
                 // window just as 1 does.
                 w.request_user_attention(kind.has_value());
             }},
            // Overlay icons on the task-bar button do not exist on this desktop: accepted, without effect.
            {"set_overlay_icon", [](Window&) {}},
        });
    return commands;
}

// The web view commands: each window holds one web view that fills it and carries the window's label.
const WindowCommands& webview_commands() {
    // The view fills its window, so its position is the default one whatever the window's place on
    // the screen, and its size is the window's inner size.
    static const WindowCommands commands(
        bridge::RunsOn::UiThread, {
                                      {"webview_position", [](Window&) { return position_json({}); }},
                                      {"webview_size", [](Window& w) { return size_json(w.inner_size()); }},
                                      {"internal_toggle_devtools", [](Window& w) { w.toggle_devtools(); }},
                                  });
    return commands;
}

// `window` and `webview`: a list with an entry for every window, and commands on one window, the one the
// call names by `label` (by default the caller's). Windows are the UI thread's: the commands run there.
class OnWindowService final : public shell::AppAwareService {
public:
    using Entry = nlohmann::json (*)(const std::string& label);

    // The two names are kept as views and the table as a reference, so all three must outlive the
    // service. The factories pass string literals and static tables.
    OnWindowService(std::string_view name, std::string_view list_command, Entry entry,
                    const WindowCommands& window_commands)
        : name_(name), list_command_(list_command), entry_(entry), window_commands_(window_commands) {}

    std::string_view name() const override { return name_; }

    std::vector<bridge::Command> commands() override {
        // The handlers capture this and a row of the table, so neither may go while the commands
        // can still be called.
        auto commands = window_commands_.bind_each([this](const WindowCommands::Row& row) {
            return [this, &row](const bridge::Invoke& invoke) {
                // A label that cannot be read as an optional string rejects the call, so it does
                // not fall back to the caller's window.
                auto label = invoke.arg<std::optional<std::string>>("label");
                if (!label)
                    return invoke.reject(label.error().message);
                // A call from "main" without a label acts on "main"; with the label "tools" it
                // acts on "tools".
                auto window = app().window(label->value_or(invoke.window_label));
                if (!window)
                    return invoke.reject("window not found");
                // The row takes its remaining arguments from the same invoke and answers it, so
                // nothing is resolved here.
                row.run(*window, invoke);
            };
        });
        // The list concerns no single window, so it stands outside the table: it reads no label
        // and resolves the call itself.
        commands.push_back({list_command_, bridge::RunsOn::UiThread, [this](const bridge::Invoke& invoke) {
                                nlohmann::json list = nlohmann::json::array();
                                for (const auto& window : app().windows())
                                    list.push_back(entry_(window->label()));
                                invoke.resolve(std::move(list));
                            }});
        return commands;
    }

private:
    const std::string_view name_;
    const std::string_view list_command_;
    // A plain function pointer, so the lambdas given for it cannot capture anything.
    const Entry entry_;
    const WindowCommands& window_commands_;
};

} // namespace

// An entry is the bare label: windows "main" and "tools" give ["main", "tools"].
std::unique_ptr<shell::Service> make_window_service() {
    return std::make_unique<OnWindowService>(
        "window", "get_all_windows", [](const std::string& label) { return nlohmann::json(label); },
        window_commands());
}
// An entry carries the same label twice, since a view shares its window's: {"label": "main",
// "windowLabel": "main"}.
std::unique_ptr<shell::Service> make_webview_service() {
    return std::make_unique<OnWindowService>(
        "webview", "get_all_webviews",
        [](const std::string& label) {
            return nlohmann::json{{"label", label}, {"windowLabel", label}};
        },
        webview_commands());
}

} // namespace kovel::services::window
