/*
 * Assembles the services that run_program hands to the application builder one after the other.
 * The position of a line in the list is the position of its service in the initialisation order,
 * so moving a line changes start-up.
 */
#include "app/services.hpp"

#include "app/hooks.hpp"
#include "services/event/event.hpp"
#include "services/image/image.hpp"
#include "services/info/info.hpp"
#include "services/menu/menu_service.hpp"
#include "services/notification/notification.hpp"
#include "services/path/path.hpp"
#include "services/resources/resources.hpp"
#include "services/single_instance/single_instance.hpp"
#include "services/tray/tray.hpp"
#include "services/updater/updater.hpp"
#include "services/window/window_service.hpp"
#include "services/window_state/window_state_service.hpp"

namespace kovel::app {

// The list owns the services through unique_ptr, and each call makes a new set. The caller moves
// them out one by one.
std::vector<std::unique_ptr<shell::Service>> program_services() {
    std::vector<std::unique_ptr<shell::Service>> list;
    list.push_back(services::info::make_app_service());
    list.push_back(services::event::make_service());
    list.push_back(services::image::make_service());
    list.push_back(services::menu::make_service());
    list.push_back(services::path::make_service());
    list.push_back(services::resources::make_service());
    list.push_back(services::tray::make_service());
    list.push_back(services::window::make_webview_service());
    list.push_back(services::window::make_window_service());
    list.push_back(services::info::make_os_service());
    list.push_back(services::window_state::make_service());
    list.push_back(services::info::make_process_service());
    list.push_back(services::updater::make_service());
    list.push_back(services::notification::make_service());
    // The only entry that takes a hook from this program: on_second_launch brings the "main"
    // window forward when a later launch hands over.
    list.push_back(services::single_instance::make_service(on_second_launch));
    return list;
}

} // namespace kovel::app
