/*
 * Answers page script's questions about the program: its name, version and identifier, the shell's
 * version, and the default icon. The text answers come straight from the app's context, while the
 * icon is copied into a new image resource and answered by what the resource table returns for it.
 */
#include "shell/app.hpp"

#include "shell/builtin/builtin.hpp"
#include "shell/image.hpp"

namespace kovel::shell::builtin {
namespace {

// The shell's own version, which page-side libraries check against.
constexpr std::string_view kShellVersion = "2.4.1";

// Facts about the program, and its default window icon as an image resource.
class AppService final : public AppAwareService {
public:
    std::string_view name() const override { return "app"; }

    // An unknown command returns false with the invoke still unanswered; the other branches answer
    // it exactly once.
    bool handle(const bridge::Invoke& invoke) override {
        const auto& context = app().context();
        const std::string& command = invoke.command_name;
        if (command == "version")
            invoke.resolve(context.package().version.to_string());
        else if (command == "name")
            invoke.resolve(context.package().name);
        else if (command == "identifier")
            invoke.resolve(context.identity().identifier);
        else if (command == "shell_version")
            invoke.resolve(kShellVersion);
        else if (command == "default_window_icon")
            invoke.resolve(default_window_icon(invoke.webview_label));
        else if (command == "app_show" || command == "app_hide")
            invoke.resolve(nullptr); // nothing to show or hide on this platform
        else
            return false;
        return true;
    }

private:
    nlohmann::json default_window_icon(const std::string& webview_label) const {
        const auto& icon = app().context().default_window_icon();
        // A program without an icon answers null, and no resource is made.
        if (icon.rgba.empty())
            return nullptr;
        // The resource gets its own copy of the pixels, apart from those in the context.
        auto copy = std::make_shared<ImageResource>(
            icon.width, icon.height, std::vector<std::uint8_t>(icon.rgba.begin(), icon.rgba.end()));
        // Goes into the caller's own table, so each call adds another image there.
        return app().resources(webview_label)->add(std::move(copy));
    }
};

} // namespace

std::unique_ptr<Service> app_service() {
    return std::make_unique<AppService>();
}

} // namespace kovel::shell::builtin
