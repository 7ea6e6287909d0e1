#include "shell/service.hpp"

#include "shell/app.hpp"

namespace kovel::shell {

// Services keep the handle they are given, so it comes by value.
Result<void> Service::init(AppHandle, const nlohmann::json*) { // NOLINT(performance-unnecessary-value-param)
    return {};
}
void Service::on_window_ready(Window&) {}
void Service::on_window_event(Window&, WindowEvent&) {}
void Service::on_run_event(RunEvent) {}
std::vector<std::string> Service::page_scripts() const {
    return {};
}
std::vector<bridge::Command> Service::commands() {
    return {};
}

} // namespace kovel::shell
