#pragma once

#include "common/result.hpp"
#include "shell/service.hpp"

#include <memory>
#include <optional>
#include <string>

namespace kovel::services::notification {

// What page script asks to show; only the title and the body reach the desktop.
struct Notification {
    std::string title;
    std::string body;
};

// Reads the options object of a notify call: every known member must have its type; others are ignored.
// `default_title` stands in for a missing title.
Result<Notification> decode_options(const nlohmann::json& options, const std::string& default_title);

// The toast layouts: Windows 10 and later understand the generic one; Windows 8.x only its own
// fixed templates.
enum class ToastLayout { Generic, Windows8 };

// The toast document that shows a notification on Windows.
std::string toast_xml(const Notification& notification, ToastLayout layout = ToastLayout::Generic);

// Shows a notification on the desktop from a background task; the outcome is not reported.
void show(const Notification& notification, const std::string& app_name, const std::string& identifier);

// The `notification` service: a page-side Notification and notify, request_permission and
// is_permission_granted.
std::unique_ptr<shell::Service> make_service();

} // namespace kovel::services::notification
