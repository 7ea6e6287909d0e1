#pragma once

#include "common/result.hpp"
#include "services/notification/desktop.hpp"
#include "shell/service.hpp"

#include <memory>
#include <optional>
#include <string>

namespace kovel::services::notification {

// Reads the options object of a notify call: every known member must have its type; others are ignored.
// `default_title` stands in for a missing title.
Result<Notification> decode_options(const nlohmann::json& options, const std::string& default_title);

// The `notification` service: a page-side Notification and notify, request_permission and
// is_permission_granted.
std::unique_ptr<shell::Service> make_service();

} // namespace kovel::services::notification
