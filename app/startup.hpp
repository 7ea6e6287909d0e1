#pragma once

#include "shell/app.hpp"

#include <functional>

namespace kovel::app {

// Hooks for programs built around this one (the bridge benchmark adds a scheme of its own).
struct ProgramExtras {
    std::function<void(shell::Backend&)> prepare_backend; // before the application is built
    std::function<void(shell::AppHandle)> on_built;       // before the event loop runs
    std::function<Result<config::AppContext>()> create_context = config::create_app_context;
};

// The whole start-up sequence; returns the process's exit code.
int run_program(const ProgramExtras& extras = {});

} // namespace kovel::app
