#pragma once

#include "shell/service.hpp"

#include <memory>

namespace kovel::services::resources {

// Releases native objects that page script holds.
std::unique_ptr<shell::Service> make_service();

} // namespace kovel::services::resources
