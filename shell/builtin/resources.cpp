/*
 * Lets page script close a native object by its numeric id, through one command that `handle`
 * dispatches to `close`.
 */
#include "bridge/command_table.hpp"
#include "shell/app.hpp"
#include "shell/builtin/builtin.hpp"

namespace kovel::shell::builtin {
namespace {

// Releases native objects that page script holds.
class ResourcesService final : public AppAwareService {
public:
    std::string_view name() const override { return "resources"; }

    bool handle(const bridge::Invoke& invoke) override {
        static const bridge::CommandTable<ResourcesService> commands = {
            {"close", {"rid"}, &ResourcesService::close},
        };
        return commands.dispatch(*this, invoke);
    }

private:
    // The id is looked up among the resources of the web view named in the call, so the same
    // number under another label is a separate matter.
    Result<void> close(const bridge::Invoke& invoke, std::uint32_t rid) const {
        return app().resources(invoke.webview_label)->close(rid);
    }
};

} // namespace

std::unique_ptr<Service> resources_service() {
    return std::make_unique<ResourcesService>();
}

} // namespace kovel::shell::builtin
