#pragma once

#include "common/result.hpp"
#include "shell/app.hpp"
#include "shell/menu.hpp"
#include "shell/service.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace kovel::services::menu {

// Menus and items as resources of the caller's web view, a menu bar per window, and popup menus.
std::unique_ptr<shell::Service> make_service();

// The menu resource `rid` of this web view, for a service that shows it elsewhere (the tray). The error
// says why `rid` is not a menu. UI thread only, like the menus themselves.
Result<shell::LiveMenu> page_menu(const shell::AppHandle& app, const std::string& webview_label,
                                  std::uint32_t rid);

} // namespace kovel::services::menu
