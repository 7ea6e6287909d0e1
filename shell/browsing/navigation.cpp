#include "shell/browsing/navigation.hpp"

#include "common/url.hpp"

#include <algorithm>

namespace kovel::shell::browsing {

bool opens_outside(std::string_view uri) {
    auto url = Url::parse(uri);
    if (!url)
        return false;
    const std::string& scheme = url->scheme();
    return ((scheme == "http" || scheme == "https") && url->host_kind() != Url::HostKind::empty) ||
           scheme == "mailto";
}

bool is_mail_address(std::string_view uri) {
    auto url = Url::parse(uri);
    return url && url->scheme() == "mailto";
}

PermissionAnswer permission_answer(std::string_view document_url,
                                   const std::vector<bridge::DocumentOrigin>& service_origins) {
    auto url = Url::parse(document_url);
    if (!url || url->scheme() != "https")
        return PermissionAnswer::Refuse;
    bool own = std::any_of(service_origins.begin(), service_origins.end(),
                           [&](const bridge::DocumentOrigin& origin) { return origin.matches(*url); });
    return own ? PermissionAnswer::AskUser : PermissionAnswer::Refuse;
}

bool ReloadBudget::spend(Clock::time_point now) {
    while (!spent_.empty() && now - spent_.front() >= kWindow)
        spent_.pop_front();
    if (spent_.size() >= static_cast<std::size_t>(kReloads))
        return false;
    spent_.push_back(now);
    return true;
}

} // namespace kovel::shell::browsing
