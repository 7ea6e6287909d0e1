#pragma once

#include "common/result.hpp"
#include "shell/backend.hpp"

#include <memory>
#include <string>

namespace kovel::shell::win32 {

struct BackendOptions {
    std::string window_class; // the class name of the program's windows
};

// Plain Win32 windows on the calling thread, which becomes the UI thread. They host no web view yet:
// each is the frame where the WebView2 host goes, with the window operations and events of a real one.
Result<std::unique_ptr<Backend>> make_backend(BackendOptions options);

} // namespace kovel::shell::win32
