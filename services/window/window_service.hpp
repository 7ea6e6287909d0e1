#pragma once

#include "shell/service.hpp"

#include <memory>

namespace kovel::services::window {

// `window`: each window's state, its monitors and its show, hide and minimise.
std::unique_ptr<shell::Service> make_window_service();
// `webview`: the web view that fills each window.
std::unique_ptr<shell::Service> make_webview_service();

} // namespace kovel::services::window
