#pragma once

#include "common/result.hpp"
#include "shell/backend.hpp"

#include <functional>
#include <memory>
#include <string>

namespace kovel::shell::win32 {

struct BackendOptions {
    std::string window_class; // the class name of the program's windows
    std::string display_name; // "Kovel Connect": message boxes, the failure page
    std::string data_folder;  // the web views' profile, in the user's local application data
    std::string symbol_svg;   // the product's symbol, on the failure page
    // Tells the user something that happened in the background (a finished download); any thread.
    std::function<void(const std::string& title, const std::string& body)> notify_user;
};

// Win32 windows, each filled by a WebView2 web view, on the calling thread, which becomes the UI thread
// (a single-threaded apartment). Without an installed WebView2 runtime the user is told in a message box
// what is missing and where to get it, and the backend is not made.
Result<std::unique_ptr<Backend>> make_backend(BackendOptions options);

} // namespace kovel::shell::win32
