/*
 * Holds the browsing decisions as functions of addresses, window features and the service's
 * origins; they return answers and leave acting on them to the caller. Addresses are parsed before
 * they are judged, and one that does not parse gets the restrictive answer. Only the reload budget
 * keeps state between calls.
 */
#include "shell/browsing/navigation.hpp"

#include "common/url.hpp"

#include <algorithm>

namespace kovel::shell::browsing {
namespace {

bool is_service_url(const Url& url, const std::vector<bridge::DocumentOrigin>& service_origins) {
    return std::any_of(service_origins.begin(), service_origins.end(),
                       [&](const bridge::DocumentOrigin& origin) { return origin.matches(url); });
}

} // namespace

std::string origin_for_messages(std::string_view uri, std::string_view unknown) {
    auto url = Url::parse(uri);
    return url ? url->origin() : std::string(unknown);
}

bool opens_outside(std::string_view uri) {
    auto url = Url::parse(uri);
    if (!url)
        return false;
    const std::string& scheme = url->scheme();
    // A web address needs a host to be handed on; a `mailto` address has none, so its scheme is
    // enough.
    return ((scheme == "http" || scheme == "https") && url->host_kind() != Url::HostKind::empty) ||
           scheme == "mailto";
}

bool requests_popup(const WindowFeatures& features) {
    // Either a toolbar or a location bar is enough to look like an ordinary window; lacking both
    // marks a popup, as does any one of the other conditions.
    return features.sized || (!features.toolbar && !features.location_bar) || !features.menu_bar ||
           !features.status_bar || !features.scroll_bars || !features.resizable;
}

NewWindow place_new_window(std::string_view uri, const WindowFeatures& features) {
    if (requests_popup(features)) {
        // A popup opened empty is written or sent on by its opener.
        if (uri.empty() || uri == "about:blank")
            return NewWindow::Popup;
        auto url = Url::parse(uri);
        if (url && (url->scheme() == "http" || url->scheme() == "https") &&
            url->host_kind() != Url::HostKind::empty)
            return NewWindow::Popup;
    }
    // Popup requests for other schemes also end here: `mailto:` goes outside even with a size
    // given, while `about:blank` without popup features opens nowhere.
    return opens_outside(uri) ? NewWindow::Outside : NewWindow::Nowhere;
}

bool may_open_window(std::string_view opener_url, bool user_gesture,
                     const std::vector<bridge::DocumentOrigin>& service_origins) {
    // A user's gesture suffices for any opener, even one whose address does not parse; without it
    // the opener must be a service document.
    if (user_gesture)
        return true;
    auto url = Url::parse(opener_url);
    return url && is_service_url(*url, service_origins);
}

bool may_step_history(std::string_view current_url, std::string_view target_url,
                      const std::vector<bridge::DocumentOrigin>& service_origins) {
    auto current = Url::parse(current_url);
    auto target = Url::parse(target_url);
    // Both ends must be service documents, so a step neither leaves the service nor returns to it
    // from elsewhere.
    return current && target && is_service_url(*current, service_origins) &&
           is_service_url(*target, service_origins);
}

bool is_mail_address(std::string_view uri) {
    auto url = Url::parse(uri);
    return url && url->scheme() == "mailto";
}

PermissionAnswer permission_answer(std::string_view document_url,
                                   const std::vector<bridge::DocumentOrigin>& service_origins) {
    auto url = Url::parse(document_url);
    // Refuses before the origins are consulted, so a service origin on plain http is never offered
    // the question.
    if (!url || url->scheme() != "https")
        return PermissionAnswer::Refuse;
    return is_service_url(*url, service_origins) ? PermissionAnswer::AskUser : PermissionAnswer::Refuse;
}

bool ReloadBudget::spend(Clock::time_point now) {
    // Times are stored in call order, so the oldest is in front and the loop can stop at the first
    // one still inside the window. One exactly `kWindow` old has expired.
    while (!spent_.empty() && now - spent_.front() >= kWindow)
        spent_.pop_front();
    // A refused attempt is not recorded, so repeated refusals do not delay the next permitted
    // reload.
    if (spent_.size() >= static_cast<std::size_t>(kReloads))
        return false;
    spent_.push_back(now);
    return true;
}

} // namespace kovel::shell::browsing
