/*
 * Turns the application context into the settings of the Win32 backend, including the callback
 * that shows notifications under the program's name.
 */
#include "app/window_backend.hpp"
#include "services/notification/desktop.hpp"
#include "shell/win32/win32_backend.hpp"

namespace kovel::app {

void prepare_platform() {}

Result<std::unique_ptr<shell::Backend>> make_backend(const config::AppContext& context) {
    const auto& identity = context.identity();
    // The icon is optional: without this asset the backend gets an empty string.
    auto symbol = context.assets().get("/favicon.svg");
    return shell::win32::make_backend({
        .window_class = identity.identifier + "-window",
        .display_name = identity.product_name,
        .data_folder = identity.identifier,
        .symbol_svg = symbol ? std::string(symbol->begin(), symbol->end()) : std::string(),
        .notify_user =
            [name = identity.product_name, id = identity.identifier](const std::string& title,
                                                                     const std::string& body) {
                // name and id are the lambda's own copies, because run_program moves the context
                // away once the backend is made.
                services::notification::show({title, body}, name, id);
            },
    });
}

} // namespace kovel::app
