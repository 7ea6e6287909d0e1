/*
 * Settles at startup whether this process carries on or gives its launch to a running instance.
 * Init packs the current launch and makes the claim; a launch that was handed over or failed ends
 * the process there, with status 0 or 1. Otherwise the guard is kept until the Exit event, and
 * later launches reach the callback through it.
 */
#include "services/single_instance/single_instance.hpp"

#include "services/single_instance/instance_guard.hpp"
#include "shell/app.hpp"

#include <cstdio>
#include <cstdlib>

namespace kovel::services::single_instance {
namespace {

class SingleInstanceService final : public shell::Service {
public:
    explicit SingleInstanceService(HandoffCallback on_handoff) : on_handoff_(std::move(on_handoff)) {}

    std::string_view name() const override { return "single-instance"; }

    Result<void> init(shell::AppHandle app, const nlohmann::json*) override {
        Handoff launch = current_launch();
        // Copied so that the receiver holds its own callback and does not refer to this service.
        auto callback = on_handoff_;
        // The name ends in "-sim" because the Windows side strips that suffix to derive its window
        // names; on Linux the whole name becomes the socket's file name.
        Claim claim = claim_instance(
            app.context().identity().identifier + "-sim",
            build_handoff_payload(launch.working_directory, launch.arguments),
            [app](std::function<void()> task) { app.run_on_ui_thread(std::move(task)); },
            [app, callback](const Handoff& handoff) {
                callback(app, handoff.arguments, handoff.working_directory, handoff.activation_token);
            },
            launch.activation_token);
        if (claim.outcome == Claim::Outcome::HandedOver) {
            app.cleanup_before_exit();
            std::exit(0);
        }
        if (claim.outcome == Claim::Outcome::Failed) {
            std::fprintf(stderr, "%s is already running but could not be handed this launch: %s\n",
                         app.context().identity().product_name.c_str(), claim.failure.c_str());
            app.cleanup_before_exit();
            std::exit(1);
        }
        // Null when the outcome is Unguarded: startup still succeeds, but this process receives no
        // hand-offs.
        guard_ = std::move(claim.guard);
        return {};
    }

    void on_run_event(shell::RunEvent event) override {
        if (event == shell::RunEvent::Exit)
            guard_.reset();
    }

private:
    HandoffCallback on_handoff_;
    std::unique_ptr<InstanceGuard> guard_;
};

} // namespace

std::unique_ptr<shell::Service> make_service(HandoffCallback on_handoff) {
    return std::make_unique<SingleInstanceService>(std::move(on_handoff));
}

} // namespace kovel::services::single_instance
