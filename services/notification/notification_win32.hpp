#pragma once

// Toasts through the Windows Runtime's toast notifier (Windows only).

#include "common/result.hpp"
#include "services/notification/desktop.hpp"

#include <filesystem>
#include <string>

namespace kovel::services::notification {

// The application user model id whose name and icon a toast of the program at `executable` shows: the
// application identifier, under which the installer registers the program. A build run from its build
// tree (a folder ending in \target\debug or \target\release) is registered under no id, so its toasts
// borrow PowerShell's, which every Windows system has.
std::wstring toast_app_id(const std::filesystem::path& executable, const std::string& identifier);

// The layout this Windows version understands, from its major and minor version.
ToastLayout toast_layout(unsigned major_version, unsigned minor_version);

// Shows the toast document `xml` with the toast notifier of `app_id` and waits until Windows has taken
// it. The error names the step that failed and the system's reason (a system without a toast platform
// has no toast notifier to reach).
Result<void> send_toast(const std::string& xml, const std::wstring& app_id);

} // namespace kovel::services::notification
