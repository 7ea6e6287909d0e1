#include "shell/service.hpp"

#include "shell/app.hpp"

namespace kovel::shell {

Result<void> Service::init(AppHandle, const nlohmann::json*) {
    return {};
}
void Service::on_window_ready(Window&) {}
void Service::on_window_event(Window&, WindowEvent&) {}
void Service::on_run_event(RunEvent) {}
std::vector<std::string> Service::page_scripts() const {
    return {};
}
bool Service::handle(const bridge::Invoke&) {
    return false;
}

} // namespace kovel::shell
