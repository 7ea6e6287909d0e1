#include "services/tray/tray_icon.hpp"

namespace kovel::services::tray {

// The notification area's icons (Shell_NotifyIconW) are not written yet: page script is told so.
TrayIconFactory desktop_tray_icons() {
    return {};
}

} // namespace kovel::services::tray
