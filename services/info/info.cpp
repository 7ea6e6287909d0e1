#include "services/info/info.hpp"

#include "bridge/command_table.hpp"
#include "services/info/os_info.hpp"
#include "shell/app.hpp"

#include <cstdlib>

namespace kovel::services::info {
namespace {

class OsService final : public shell::Service {
public:
    // The facts are gathered once, when the service is made at start-up.
    OsService() : script_(os_info_script(os_facts())) {}

    std::string_view name() const override { return "os"; }
    std::vector<std::string> page_scripts() const override { return {script_}; }

    std::vector<bridge::Command> commands() override {
        static const bridge::CommandTable<OsService> commands(
            bridge::RunsOn::Workers, {
                                         {"locale", [](OsService&) { return preferred_locale(); }},
                                         {"hostname", [](OsService&) { return host_name(); }},
                                     });
        return commands.bind(*this);
    }

private:
    std::string script_;
};

class ProcessService final : public shell::AppAwareService {
public:
    std::string_view name() const override { return "process"; }

    std::vector<bridge::Command> commands() override {
        static const bridge::CommandTable<ProcessService> commands(
            bridge::RunsOn::Workers, {
                                         {"exit", {"code"}, &ProcessService::exit},
                                         {"restart", &ProcessService::restart},
                                     });
        return commands.bind(*this);
    }

private:
    // Both answer first: the page hears back before the program ends.
    void exit(const bridge::Invoke& invoke, std::int32_t code) {
        invoke.resolve(nullptr);
        if (!app().exit(code))
            end_now(code);
    }

    void restart(const bridge::Invoke& invoke) {
        invoke.resolve(nullptr);
        restart_program(app());
    }

    // The event loop is gone, so nothing would act on the request: end here.
    [[noreturn]] void end_now(int code) {
        app().cleanup_before_exit();
        std::_Exit(code);
    }
};

} // namespace

void restart_program(const shell::AppHandle& app) {
    app.manage(std::make_shared<RestartRequest>());
    if (app.exit(kRestartExitCode))
        return;
    // The event loop is gone, so nothing would act on the request: restart here.
    app.cleanup_before_exit();
    relaunch();
    std::_Exit(0);
}

std::unique_ptr<shell::Service> make_os_service() {
    return std::make_unique<OsService>();
}
std::unique_ptr<shell::Service> make_process_service() {
    return std::make_unique<ProcessService>();
}

} // namespace kovel::services::info
