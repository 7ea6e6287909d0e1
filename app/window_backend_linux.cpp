#include "app/window_backend.hpp"
#include "services/notification/desktop.hpp"
#include "shell/gtk/gtk_backend.hpp"
#include "shell/gtk/renderer.hpp"

namespace kovel::app {

void prepare_platform() {
    // Sets WebKit's environment, so before any thread that might read the environment starts.
    shell::gtk::choose_renderer();
}

Result<std::unique_ptr<shell::Backend>> make_backend(const config::AppContext& context) {
    const auto& identity = context.identity();
    const auto& icon = context.default_window_icon();
    auto symbol = context.assets().get("/favicon.svg");
    return shell::gtk::make_backend({
        // The desktop entry's id: the desktop matches windows and notifications to its launcher by it.
        .program_name = identity.identifier,
        .display_name = identity.product_name,
        .data_folder = identity.identifier,
        .window_icon = {icon.width, icon.height, icon.rgba},
        .symbol_svg = symbol ? std::string(symbol->begin(), symbol->end()) : std::string(),
        .remote_origin = context.remote_origin(),
        .notify_user =
            [name = identity.product_name, id = identity.identifier](const std::string& title,
                                                                     const std::string& body) {
                services::notification::show({title, body}, name, id);
            },
    });
}

} // namespace kovel::app
