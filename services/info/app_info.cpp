#include "bridge/command_table.hpp"
#include "services/image/image_resource.hpp"
#include "services/info/info.hpp"
#include "shell/app.hpp"

namespace kovel::services::info {
namespace {

// The shell's own version, which page-side libraries check against.
constexpr std::string_view kShellVersion = "2.4.1";

// Facts about the program, and its default window icon as an image resource.
class AppService final : public shell::AppAwareService {
public:
    std::string_view name() const override { return "app"; }

    // Facts kept in memory: answered on the UI thread, where the calls arrive.
    std::vector<bridge::Command> commands() override {
        static const bridge::CommandTable<AppService> commands(
            bridge::RunsOn::UiThread,
            {
                {"version", [](AppService& s) { return s.app().context().package().version.to_string(); }},
                {"name", [](AppService& s) { return s.app().context().package().name; }},
                {"identifier", [](AppService& s) { return s.app().context().identity().identifier; }},
                {"shell_version", [](AppService&) { return kShellVersion; }},
                {"default_window_icon", &AppService::default_window_icon},
                // Nothing to show or hide on this platform.
                {"app_show", [](AppService&) {}},
                {"app_hide", [](AppService&) {}},
            });
        return commands.bind(*this);
    }

private:
    nlohmann::json default_window_icon(const bridge::Invoke& invoke) const {
        const auto& icon = app().context().default_window_icon();
        if (icon.rgba.empty())
            return nullptr;
        auto copy = std::make_shared<image::ImageResource>(
            icon.width, icon.height, std::vector<std::uint8_t>(icon.rgba.begin(), icon.rgba.end()));
        return app().resources(invoke.webview_label)->add(std::move(copy));
    }
};

} // namespace

std::unique_ptr<shell::Service> make_app_service() {
    return std::make_unique<AppService>();
}

} // namespace kovel::services::info
