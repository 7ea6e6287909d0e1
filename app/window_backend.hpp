#pragma once

// What the start-up sequence takes from its platform.

#include "config/app_context.hpp"
#include "shell/backend.hpp"

#include <memory>

namespace kovel::app {

// Settings of the platform that threads started later must see: called first, before any thread starts.
void prepare_platform();

// The window backend of this platform, on the calling thread, which becomes the UI thread.
Result<std::unique_ptr<shell::Backend>> make_backend(const config::AppContext& context);

} // namespace kovel::app
