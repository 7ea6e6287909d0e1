#pragma once

#include "services/tray/tray_icon.hpp"
#include "shell/service.hpp"

#include <memory>

namespace kovel::services::tray {

// Icons in the desktop's tray as resources of the caller's web view; the first form makes the desktop's
// icons, the second those of `icons`.
std::unique_ptr<shell::Service> make_service();
std::unique_ptr<shell::Service> make_service(TrayIconFactory icons);

} // namespace kovel::services::tray
