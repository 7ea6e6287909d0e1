#pragma once

#include "bridge/document_origins.hpp"

#include <chrono>
#include <deque>
#include <string_view>
#include <vector>

namespace kovel::shell::browsing {

// Whether a page's request for a new window (`window.open`, a `target="_blank"` link) goes to the user's
// default browser or mail program: web and mail addresses do; nothing else leaves the program, so a page
// cannot start whatever handles some other scheme.
bool opens_outside(std::string_view uri);

// Whether a main-frame navigation leaves the window for the user's mail program.
bool is_mail_address(std::string_view uri);

// What becomes of a page's request for a device or a place (camera, microphone, location and the like).
enum class PermissionAnswer {
    AskUser, // the service's own page, over https: the user decides
    Refuse,  // any other page: refused without asking
};
PermissionAnswer permission_answer(std::string_view document_url,
                                   const std::vector<bridge::DocumentOrigin>& service_origins);

// Reloads after the page's process ended: a few in a row, then none until the oldest has aged.
class ReloadBudget {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kReloads = 3;
    static constexpr std::chrono::seconds kWindow{60};

    // Whether another reload may happen at `now`; counts it when it may.
    bool spend(Clock::time_point now);

private:
    std::deque<Clock::time_point> spent_;
};

} // namespace kovel::shell::browsing
