#pragma once

#include "services/window_state/state_window.hpp"
#include "shell/service.hpp"

#include <memory>

namespace kovel::services::window_state {

// The shell's windows as the service sees them.
std::unique_ptr<StateWindow> shell_state_window(shell::Window& window);

// The service as the program registers it: every aspect restored and saved, in ".window-state.json".
std::unique_ptr<shell::Service> make_service();

} // namespace kovel::services::window_state
