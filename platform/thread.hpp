#pragma once

#include "common/result.hpp"

#include <cstddef>
#include <functional>
#include <string_view>

namespace kovel::platform {

// Runs `work` on a new thread with a stack of `stack_size` bytes and waits until it has finished.
// `name` labels the thread for debuggers where the system supports it. The error says why the thread
// could not be started; `work` must not throw.
Result<void> run_on_own_stack(std::size_t stack_size, std::string_view name,
                              const std::function<void()>& work);

} // namespace kovel::platform
