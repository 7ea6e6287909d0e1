#pragma once

#include "shell/builtin/path_rules.hpp"
#include "shell/service.hpp"

#include <memory>
#include <vector>

namespace kovel::shell::builtin {

// The shell's own services, registered before the program's.
std::vector<std::unique_ptr<Service>> services();

std::unique_ptr<Service> app_service();
std::unique_ptr<Service> event_service();
std::unique_ptr<Service> image_service();
std::unique_ptr<Service> menu_service();
// Folders are looked up in `places`; the first form looks them up on this system.
std::unique_ptr<Service> path_service();
std::unique_ptr<Service> path_service(paths::Places places);
std::unique_ptr<Service> resources_service();
std::unique_ptr<Service> webview_service();
std::unique_ptr<Service> window_service();

} // namespace kovel::shell::builtin
