#include "services/resources/resources.hpp"

#include "bridge/command_table.hpp"
#include "shell/app.hpp"

namespace kovel::services::resources {
namespace {

// Releases native objects that page script holds.
class ResourcesService final : public shell::AppAwareService {
public:
    std::string_view name() const override { return "resources"; }

    // What a closed resource lets go of may take its time (a downloaded installer is deleted).
    std::vector<bridge::Command> commands() override {
        static const bridge::CommandTable<ResourcesService> commands(
            bridge::RunsOn::Workers, {
                                         {"close", {"rid"}, &ResourcesService::close},
                                     });
        return commands.bind(*this);
    }

private:
    Result<void> close(const bridge::Invoke& invoke, std::uint32_t rid) const {
        return app().resources(invoke.webview_label)->close(rid);
    }
};

} // namespace

std::unique_ptr<shell::Service> make_service() {
    return std::make_unique<ResourcesService>();
}

} // namespace kovel::services::resources
