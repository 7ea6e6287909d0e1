#pragma once

#include "bridge/events.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

// The built-in events that tell page script what happens to its window, as the page receives them.
namespace kovel::bridge::window_events {

// Which listeners hear an event besides those listening for everyone.
enum class Audience {
    Window,     // listeners for this window (as a window or a webview window)
    AnyLabeled, // every listener that names this label, whatever its kind
};

struct PageEvent {
    std::string name; // "kovel://resize", ...
    nlohmann::json payload;
    Audience audience = Audience::Window;
};

// The name of the built-in event `event`: built-in names carry a prefix that page events cannot take by
// accident.
std::string name(std::string_view event);

PageEvent resized(std::uint32_t width, std::uint32_t height);
PageEvent moved(std::int32_t x, std::int32_t y);
PageEvent close_requested();
PageEvent destroyed();
PageEvent focus_changed(bool focused);
PageEvent scale_changed(double scale_factor, std::uint32_t width, std::uint32_t height);
PageEvent theme_changed(bool dark);
// Files dragged over the window: "drag-enter", "drag-over", "drag-drop" and "drag-leave".
PageEvent drag_entered(const std::vector<std::string>& paths, std::int32_t x, std::int32_t y);
PageEvent drag_moved(std::int32_t x, std::int32_t y);
PageEvent dropped(const std::vector<std::string>& paths, std::int32_t x, std::int32_t y);
PageEvent drag_left();

// Delivers `event` of the window labelled `label` to the listeners it is meant for.
void emit(Events& events, const std::string& label, const PageEvent& event);

} // namespace kovel::bridge::window_events
