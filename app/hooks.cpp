#include "app/hooks.hpp"

namespace kovel::app {

Result<void> setup_step(shell::AppHandle) {
    // Start at login is switched on here once its service exists.
    return {};
}

void on_second_launch(shell::AppHandle app, const std::vector<std::string>&, const std::string&) {
    if (auto window = app.window("main"))
        window->request_focus();
}

} // namespace kovel::app
