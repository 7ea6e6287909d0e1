#pragma once

#include "shell/service.hpp"

#include <memory>

namespace kovel::services::event {

// listen, unlisten, emit and emit_to for page script.
std::unique_ptr<shell::Service> make_service();

} // namespace kovel::services::event
