#pragma once

#include "common/result.hpp"
#include "services/single_instance/handoff.hpp"

#include <functional>
#include <memory>
#include <string>

namespace kovel::services::single_instance {

// Receives hand-offs for the first instance until it is destroyed.
class InstanceGuard {
public:
    virtual ~InstanceGuard() = default;
};

// Runs a task on the UI thread.
using UiRunner = std::function<void(std::function<void()>)>;
// Called on the UI thread for each later launch; the launch is released once it returns.
using HandoffReceiver = std::function<void(Handoff)>;

// The outcome of looking for a running instance.
struct Claim {
    enum class Outcome {
        FirstInstance, // `guard` now marks this process and receives hand-offs
        HandedOver,    // a running instance took our payload: this launch should end
        Unguarded,     // an instance runs but could not be reached: carry on beside it
        Failed,        // an instance took the connection but did not answer, or was not ours: give up
    };
    Outcome outcome = Outcome::Unguarded;
    std::unique_ptr<InstanceGuard> guard;
    std::string failure{}; // with Failed: what went wrong, in words for the user
};

// Claims the per-user instance named `name`, or hands `payload` to the instance that holds it, with
// `activation_token` where the platform's transport carries one (Linux; see Handoff).
Claim claim_instance(const std::string& name, const std::string& payload, UiRunner run_on_ui,
                     HandoffReceiver receive, const std::string& activation_token = {});

// This launch's working directory and arguments, as a later launch sends them, and on Linux the activation
// token its desktop gave it (XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID).
Handoff current_launch();

} // namespace kovel::services::single_instance
