#pragma once

#include "bridge/command_table.hpp"
#include "common/result.hpp"
#include "shell/window.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kovel::shell {

class AppHandle;

enum class RunEvent { Ready, Exit };

// A native service: initialised once with its settings, then told about windows and the run loop.
class Service {
public:
    virtual ~Service() = default;

    virtual std::string_view name() const = 0;
    // `settings` is the service's entry of the configuration, or null when it has none.
    virtual Result<void> init(AppHandle app, const nlohmann::json* settings);
    // A window has been created from its configuration and is about to be shown.
    virtual void on_window_ready(Window& window);
    virtual void on_window_event(Window& window, WindowEvent& event);
    virtual void on_run_event(RunEvent event);
    // Scripts to run in every top-level document before the page's own.
    virtual std::vector<std::string> page_scripts() const;
    // The commands page script may call, each with where it runs; the application asks once, after init(),
    // but the list does not depend on it. A command answers through its invoke, now or later, exactly
    // once; it may use the service as long as it runs.
    virtual std::vector<bridge::Command> commands();
};

} // namespace kovel::shell
