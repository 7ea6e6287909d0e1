// A later launch for the single-instance tests: claims the instance that KOVEL_TEST_INSTANCE names and
// exits with 0 when it handed its working directory and arguments over, 3 when it runs unguarded, 4
// when it became the first instance itself and 5 when the hand-off failed.
#include "platform/win32/windows.hpp"
#include "services/single_instance/instance_guard.hpp"

using namespace kovel::services::single_instance;

int main() {
    char name[256];
    if (!::GetEnvironmentVariableA("KOVEL_TEST_INSTANCE", name, sizeof name))
        return 2;
    Handoff launch = current_launch();
    Claim claim = claim_instance(
        name, build_handoff_payload(launch.working_directory, launch.arguments),
        [](std::function<void()> task) { task(); }, [](Handoff) {});
    switch (claim.outcome) {
    case Claim::Outcome::HandedOver:
        return 0;
    case Claim::Outcome::Unguarded:
        return 3;
    case Claim::Outcome::FirstInstance:
        break;
    case Claim::Outcome::Failed:
        return 5;
    }
    return 4;
}
