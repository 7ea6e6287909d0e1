#include "shell/app.hpp"
#include "shell/builtin/builtin.hpp"

namespace kovel::shell::builtin {
namespace {

// Releases native objects that page script holds.
class ResourcesService final : public AppAwareService {
public:
    std::string_view name() const override { return "resources"; }

    bool handle(const bridge::Invoke& invoke) override {
        if (invoke.command_name != "close")
            return false;
        auto rid = invoke.arg<std::uint32_t>("rid");
        if (!rid)
            invoke.reject(rid.error().message);
        else
            invoke.answer(app().resources(invoke.webview_label)->close(*rid));
        return true;
    }

private:
};

} // namespace

std::unique_ptr<Service> resources_service() {
    return std::make_unique<ResourcesService>();
}

} // namespace kovel::shell::builtin
