#pragma once

#include "shell/service.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kovel::shell {
class AppHandle;
}

namespace kovel::services::single_instance {

// Called in the running instance, on the UI thread, for each later launch, with the later launch's
// activation token (see Handoff; empty when none) for bringing a window to the front.
using HandoffCallback =
    std::function<void(shell::AppHandle app, const std::vector<std::string>& arguments,
                       const std::string& working_directory, const std::string& activation_token)>;

// Keeps one instance per user session: a later launch hands its working directory and arguments to
// the running instance and ends with exit code 0 while the application is being built.
std::unique_ptr<shell::Service> make_service(HandoffCallback on_handoff);

} // namespace kovel::services::single_instance
