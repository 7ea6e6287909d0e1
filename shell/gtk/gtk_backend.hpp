#pragma once

#include "common/result.hpp"
#include "shell/backend.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace kovel::shell::gtk {

struct BackendOptions {
    std::string program_name; // the window class and application id: the desktop entry's id
    std::string display_name; // e.g. "Kovel Connect"
    std::string data_folder;  // per-user folder name for the web views' data
    struct Icon {
        std::uint32_t width = 0, height = 0;
        std::span<const std::uint8_t> rgba;
    } window_icon;
    std::string symbol_svg; // the product's symbol, shown on the failure page
    // Where a window's start page sends it on ("https://host[:port]"): connected to while the web view
    // starts.
    std::string remote_origin;
    // Tells the user something in a system notification (title, body): how downloads end.
    std::function<void(const std::string&, const std::string&)> notify_user;
};

// Initialises GTK on the calling thread, which becomes the UI thread.
Result<std::unique_ptr<Backend>> make_backend(BackendOptions options);

} // namespace kovel::shell::gtk
