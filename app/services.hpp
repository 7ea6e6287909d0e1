#pragma once

#include "shell/service.hpp"

#include <memory>
#include <vector>

namespace kovel::app {

// Every service of the program, in the order they are initialised: the page's own vocabulary first
// (windows, events, resources, menus), then the services that reach the system.
std::vector<std::unique_ptr<shell::Service>> program_services();

} // namespace kovel::app
