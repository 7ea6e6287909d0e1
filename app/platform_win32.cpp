/*
 * Derives the window class from the program's identifier; the platform needs no preparation here.
 */
#include "app/platform.hpp"
#include "shell/win32/win32_backend.hpp"

namespace kovel::app {

void prepare_platform() {}

Result<std::unique_ptr<shell::Backend>> make_backend(const config::AppContext& context) {
    return shell::win32::make_backend({.window_class = context.identity().identifier + "-window"});
}

} // namespace kovel::app
