#pragma once

#include "services/updater/update.hpp"
#include "shell/service.hpp"

#include <memory>

namespace kovel::services::updater {

// The `updater` service: check, download, install and download_and_install.
std::unique_ptr<shell::Service> make_service();

} // namespace kovel::services::updater
