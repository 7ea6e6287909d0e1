#pragma once

#include "common/result.hpp"
#include "config/app_context.hpp"

#include <functional>

namespace kovel::app {

// Runs `create` on a thread of its own with an 8 MiB stack (the context is large) and waits for it.
// Failing to start that thread is fatal.
Result<config::AppContext>
create_context_on_thread(const std::function<Result<config::AppContext>()>& create);

} // namespace kovel::app
