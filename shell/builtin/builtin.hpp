#pragma once

#include "shell/app.hpp"
#include "shell/builtin/path_rules.hpp"
#include "shell/service.hpp"
#include "shell/tray.hpp"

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
// Tray icons made by `icons`; the first form makes the desktop's.
std::unique_ptr<Service> tray_service();
std::unique_ptr<Service> tray_service(TrayIconFactory icons);
std::unique_ptr<Service> webview_service();
std::unique_ptr<Service> window_service();

// The icon of the `image` resource `rid`, copied so that closing the image leaves its users as they are.
Result<std::shared_ptr<const MenuIcon>> icon_from(const bridge::ResourceTable& table,
                                                  const nlohmann::json& rid);

// The menu resource `rid` of this web view, for a service that shows it elsewhere (the tray). The error
// says why `rid` is not a menu.
Result<TrayMenu> page_menu(const AppHandle& app, const std::string& webview_label, std::uint32_t rid);

} // namespace kovel::shell::builtin
