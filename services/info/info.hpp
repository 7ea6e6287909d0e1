#pragma once

#include "shell/service.hpp"

#include <memory>

namespace kovel::services::info {

// `app`: the program's name, version and identifier, and its default window icon as an image.
std::unique_ptr<shell::Service> make_app_service();

// `os`: the OS information global for every page, and the locale and host-name commands.
std::unique_ptr<shell::Service> make_os_service();

// `process`: exit with a code, or restart. No page is granted these.
std::unique_ptr<shell::Service> make_process_service();

// Set when a restart was asked for; read once the event loop has ended.
struct RestartRequest {};

// Ends the program and starts it again with its arguments, as "plugin:process|restart" does: the event
// loop ends with the restart code and the program starts again once it has.
void restart_program(const shell::AppHandle& app);

// The exit code with which the event loop ends for a restart.
inline constexpr int kRestartExitCode = 2147483647;

// Starts this program's executable again with the arguments it was started with (minus the program
// path). Returns false when the executable cannot be found or started.
bool relaunch();

} // namespace kovel::services::info
