/*
 * Puts start at login behind a service whose three commands pass straight through to one shared
 * manager. init builds that manager from the executable's path, the application's identity, the
 * configured arguments and a store, then hands it to the application as well. It has to succeed
 * before a command runs, because manager_ is null until then.
 */
#include "services/autostart/autostart.hpp"

#include "bridge/command_table.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "shell/app.hpp"

namespace kovel::services::autostart {
namespace {

class AutostartService final : public shell::Service {
public:
    AutostartService(std::vector<std::string> arguments, std::shared_ptr<AutostartStore> store)
        : arguments_(std::move(arguments)), store_(std::move(store)) {}

    std::string_view name() const override { return "autostart"; }

    Result<void> init(shell::AppHandle app, const nlohmann::json*) override {
        auto executable = platform::path_text(TRY(platform::executable_file()));
        const auto& identity = app.context().identity();
        // A store given to make_service wins; otherwise the platform's own is made for the
        // identifier.
        auto store = store_ ? store_ : platform_store(identity.identifier);
        // The store is later called with the product name, not the identifier.
        manager_ = std::make_shared<AutostartManager>(identity.product_name, std::move(executable),
                                                      arguments_, std::move(store));
        app.manage(manager_);
        return {};
    }

    // These read and write the desktop's start-up files or the registry.
    std::vector<bridge::Command> commands() override {
        // The table is static and holds no service; bind supplies this one to the lambdas.
        static const bridge::CommandTable<AutostartService> commands(
            bridge::RunsOn::Workers,
            {
                {"enable", [](AutostartService& service) { return service.manager_->enable(); }},
                {"disable", [](AutostartService& service) { return service.manager_->disable(); }},
                {"is_enabled", [](AutostartService& service) { return service.manager_->is_enabled(); }},
            });
        return commands.bind(*this);
    }

private:
    std::vector<std::string> arguments_;
    std::shared_ptr<AutostartStore> store_;
    std::shared_ptr<AutostartManager> manager_;
};

} // namespace

std::unique_ptr<shell::Service> make_service(std::vector<std::string> arguments,
                                             std::shared_ptr<AutostartStore> store) {
    return std::make_unique<AutostartService>(std::move(arguments), std::move(store));
}

} // namespace kovel::services::autostart
