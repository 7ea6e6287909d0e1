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
constexpr int kContextFailedExitCode = 101;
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
        return kContextFailedExitCode;
    }

    auto backend = make_backend(*context);
    if (!backend)
        fatal(std::string(kRunFailed) + backend.error().message);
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
