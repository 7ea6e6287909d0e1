/*
 * Ties the application's start to the autostart service, and a later launch to the main window.
 */
#include "app/hooks.hpp"

#include "services/autostart/autostart.hpp"

#include <cstdio>

namespace kovel::app {

Result<void> setup_step(const shell::AppHandle& app) {
    // Start at login is switched back on at every start, whatever was chosen before.
    (void)app.register_service(services::autostart::make_service({}));
    // The lookup comes after the registration above; when it finds no manager, the step still
    // reports success.
    auto manager = app.state<services::autostart::AutostartManager>();
    if (!manager)
        return {};
    (void)manager->enable();
    if (auto enabled = manager->is_enabled()) {
        std::printf("registered for autostart? %s\n", *enabled ? "true" : "false");
        // Output that does not go to a terminal is usually held in a buffer, so the line is pushed
        // out now.
        std::fflush(stdout);
    }
    return {};
}

void on_second_launch(const shell::AppHandle& app, const std::vector<std::string>&, const std::string&,
                      const std::string& activation_token) {
    if (auto window = app.window("main"))
        window->request_focus(activation_token);
}

} // namespace kovel::app
