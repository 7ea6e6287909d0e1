#include "app/startup.hpp"

#include "app/context_thread.hpp"
#include "app/hooks.hpp"
#include "app/services.hpp"
#include "app/window_backend.hpp"
#include "common/fatal.hpp"
#include "services/info/info.hpp"

#include <cstdio>

namespace kovel::app {

namespace {
// A start that cannot go on ends with one line on standard error and this code, without a window.
constexpr int kFailedStartExitCode = 101;
constexpr std::string_view kRunFailed = "error while running kovel application: ";
} // namespace

int run_program(const ProgramExtras& extras) {
    prepare_platform();
    shell::AppBuilder builder;
    for (auto& service : program_services())
        builder.service(std::move(service));
    builder.setup(setup_step);

    auto context = create_context_on_thread(extras.create_context);
    if (!context) {
        std::fprintf(stderr, "the generated application context failed during its creation: %s\n",
                     context.error().message.c_str());
        return kFailedStartExitCode;
    }

    // No display to open is the user's session, not a fault of the program: a failed start, no abort.
    auto backend = make_backend(*context);
    if (!backend) {
        std::fprintf(stderr, "%s%s\n", std::string(kRunFailed).c_str(), backend.error().message.c_str());
        return kFailedStartExitCode;
    }
    if (extras.prepare_backend)
        extras.prepare_backend(**backend);

    auto app = std::move(builder).build(std::move(*context), std::move(*backend));
    if (!app)
        fatal(std::string(kRunFailed) + app.error().message);
    if (extras.on_built)
        extras.on_built(app->handle());
    int code = app->run();
    // A restart asked for by page script: start again, then end normally.
    if (app->handle().state<services::info::RestartRequest>()) {
        services::info::relaunch();
        return 0;
    }
    return code;
}

} // namespace kovel::app
