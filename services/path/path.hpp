#pragma once

#include "services/path/path_rules.hpp"
#include "shell/service.hpp"

#include <memory>

namespace kovel::services::path {

// Path arithmetic for page script, and the user's and the program's folders; the first form looks the
// folders up on this system, the second in `places`.
std::unique_ptr<shell::Service> make_service();
std::unique_ptr<shell::Service> make_service(Places places);

} // namespace kovel::services::path
