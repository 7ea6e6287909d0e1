/*
 * Makes one new instance of each built-in service, in a fixed order, and hands ownership to the
 * caller; path and tray use their system defaults.
 */
#include "shell/builtin/builtin.hpp"

namespace kovel::shell::builtin {

std::vector<std::unique_ptr<Service>> services() {
    std::vector<std::unique_ptr<Service>> list;
    list.push_back(app_service());
    list.push_back(event_service());
    list.push_back(image_service());
    list.push_back(menu_service());
    list.push_back(path_service());
    list.push_back(resources_service());
    list.push_back(tray_service());
    list.push_back(webview_service());
    list.push_back(window_service());
    return list;
}

} // namespace kovel::shell::builtin
