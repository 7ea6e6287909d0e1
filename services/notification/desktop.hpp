#pragma once

// What a notification shows on the desktop, and the platform's way of showing it.

#include <string>

namespace kovel::services::notification {

// What page script asks to show; only the title and the body reach the desktop.
struct Notification {
    std::string title;
    std::string body;
};

// The toast layouts: Windows 10 and later understand the generic one; Windows 8.x only its own
// fixed templates.
enum class ToastLayout { Generic, Windows8 };

// The toast document that shows a notification on Windows.
std::string toast_xml(const Notification& notification, ToastLayout layout = ToastLayout::Generic);

// Shows a notification on the desktop from a background task; the outcome is not reported.
void show(const Notification& notification, const std::string& app_name, const std::string& identifier);

} // namespace kovel::services::notification
