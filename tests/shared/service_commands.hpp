#pragma once

#include "shell/service.hpp"

namespace kovel::testing {

// Runs the invoke's command of `service` here and now, whatever thread the bridge would run it on; false
// when the service has no command of that name (the bridge then answers that it is not found).
inline bool run_command(shell::Service& service, const bridge::Invoke& invoke) {
    for (const auto& command : service.commands())
        if (command.name == invoke.command_name) {
            command.run(invoke);
            return true;
        }
    return false;
}

} // namespace kovel::testing
