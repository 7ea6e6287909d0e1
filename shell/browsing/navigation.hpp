#pragma once

#include "bridge/document_origins.hpp"

#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace kovel::shell::browsing {

// What messages name of an address: its origin ("https://app.kovel.test"), since the path or the query may
// carry a secret; `unknown` when it is no address.
std::string origin_for_messages(std::string_view uri, std::string_view unknown);

// Whether a page's request for a new window (`window.open`, a `target="_blank"` link) goes to the user's
// default browser or mail program: web and mail addresses do; nothing else leaves the program, so a page
// cannot start whatever handles some other scheme.
bool opens_outside(std::string_view uri);

// What a page's request for a new window asks of it (`window.open`'s features). A request without
// features asks for every bar and no size of its own; one with features lacks each bar it does not name.
struct WindowFeatures {
    bool sized = false; // the page named the window's width or height
    bool toolbar = true;
    bool location_bar = true;
    bool menu_bar = true;
    bool status_bar = true;
    bool scroll_bars = true;
    bool resizable = true;
};

// Whether the request is for a popup (a sign-in window, say) rather than a browser window: one of a size of
// its own, or one that lacks the toolbar and the location bar, or any of the other bars, as browsers decide.
bool requests_popup(const WindowFeatures& features);

// Where a page's request for a new window goes. A popup of a web page stays in the program, in a small
// window of its own that shares the session, so that it can answer its opener; every other request
// goes where `opens_outside` says, or nowhere.
enum class NewWindow { Popup, Outside, Nowhere };
NewWindow place_new_window(std::string_view uri, const WindowFeatures& features);

// Whether a document may open a window. The service's own pages may without the user's gesture (sign-in
// flows open their popup after awaiting the network); any other page needs the user's click or key.
bool may_open_window(std::string_view opener_url, bool user_gesture,
                     const std::vector<bridge::DocumentOrigin>& service_origins);

// Whether Alt+Left or Alt+Right, which the page did not take, may take the window from its document at
// `current_url` to the history entry at `target_url`: only from one of the service's pages to another, so
// the keys never lead into or out of another site's pages.
bool may_step_history(std::string_view current_url, std::string_view target_url,
                      const std::vector<bridge::DocumentOrigin>& service_origins);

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
