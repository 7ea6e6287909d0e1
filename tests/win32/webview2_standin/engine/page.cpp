/*
 * Drives one page of the engine through its DevTools session and turns what happens there into the
 * events that the web view's host expects, held behind events_. start registers the listeners,
 * enables the engine's domains and reports readiness once the screencast answers. A main
 * document's request is paused, offered to the host by begin_navigation, and then continued,
 * failed or answered with the host's response. The navigation counter and its done flag tie these
 * steps together, so that each navigation completes once whichever event settles it first. Popups
 * and downloads are matched up from separate events, and close ends it all.
 */
#include "engine/page.hpp"

#include "common/base64.hpp"
#include "engine/screen.hpp"
#include "runtime.hpp"

namespace kovel::standin::engine {
namespace {

// The DevTools binding behind `window.chrome.webview.postMessage`.
constexpr char kBinding[] = "__kovelStandInPostMessage";

// The runtime gives every document `window.chrome.webview`, whatever its origin; a message is posted as
// JSON, as the runtime serialises it.
constexpr char kChannelScript[] = R"((() => {
  const binding = "__kovelStandInPostMessage";
  const webview = new EventTarget();
  webview.postMessage = (message) => {
    const json = JSON.stringify(message);
    window[binding](json === undefined ? "null" : json);
  };
  window.chrome = window.chrome || {};
  Object.defineProperty(window.chrome, "webview", { value: webview, enumerable: true });
})();)";

// How the engine names a request's kind, as the runtime's resource contexts.
COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_of(const std::string& type) {
    static const std::map<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT> contexts = {
        {"Document", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT},
        {"Stylesheet", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET},
        {"Image", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
        {"Media", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA},
        {"Font", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT},
        {"Script", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
        {"XHR", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST},
        {"Fetch", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH},
        {"TextTrack", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK},
        {"EventSource", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE},
        {"WebSocket", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET},
        {"Manifest", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST},
        {"SignedExchange", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE},
        {"Ping", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING},
        {"CSPViolationReport", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT},
    };
    // A kind missing from the table becomes OTHER, so a new kind in the engine does no harm here.
    auto found = contexts.find(type);
    return found == contexts.end() ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER : found->second;
}

// The engine's network error ("net::ERR_CONNECTION_REFUSED") as the runtime reports it.
COREWEBVIEW2_WEB_ERROR_STATUS status_of(const std::string& error) {
    static const std::map<std::string, COREWEBVIEW2_WEB_ERROR_STATUS> statuses = {
        {"net::ERR_ABORTED", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED},
        {"net::ERR_CONNECTION_REFUSED", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
        {"net::ERR_CONNECTION_FAILED", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
        {"net::ERR_CONNECTION_RESET", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET},
        {"net::ERR_CONNECTION_CLOSED", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET},
        {"net::ERR_CONNECTION_ABORTED", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED},
        {"net::ERR_NAME_NOT_RESOLVED", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED},
        {"net::ERR_INTERNET_DISCONNECTED", COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED},
        {"net::ERR_ADDRESS_UNREACHABLE", COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE},
        {"net::ERR_TIMED_OUT", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT},
        {"net::ERR_CONNECTION_TIMED_OUT", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT},
        {"net::ERR_EMPTY_RESPONSE", COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {"net::ERR_INVALID_RESPONSE", COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {"net::ERR_CERT_COMMON_NAME_INVALID",
         COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT},
        {"net::ERR_CERT_DATE_INVALID", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED},
        {"net::ERR_CERT_REVOKED", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED},
        {"net::ERR_CERT_AUTHORITY_INVALID", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID},
        {"net::ERR_TOO_MANY_REDIRECTS", COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED},
    };
    // The table goes first so that certificate errors with a status of their own keep it; other
    // "net::ERR_CERT_" names fall back to the general certificate status, and the rest, an empty
    // text included, to UNKNOWN.
    auto found = statuses.find(error);
    if (found != statuses.end())
        return found->second;
    return error.rfind("net::ERR_CERT_", 0) == 0 ? COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID
                                                 : COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
}

// "Name: value" lines joined by "\r\n", from the engine's header object.
std::wstring header_lines(const Json& headers) {
    std::string lines;
    // Each line ends with "\r\n", the last one too. A value that is not a string is written as its
    // JSON text.
    for (const auto& [name, value] : headers.items())
        lines += name + ": " + (value.is_string() ? value.get<std::string>() : value.dump()) + "\r\n";
    return utf16(lines);
}

// The reverse of header_lines, for the host's response: "Content-Type: text/html\r\nX-A: 1" gives
// two name and value pairs. Lines may end in "\n" alone, and a line without a colon, a blank one
// for instance, is dropped.
Json header_entries(const std::wstring& lines) {
    Json entries = Json::array();
    const std::string text = utf8(lines);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Only the first colon splits, so a value may hold colons of its own. For a header with an
        // empty value the search for a non-space gives npos, which min turns into the line's
        // length; substr then yields "" instead of throwing.
        if (const size_t colon = line.find(':'); colon != std::string::npos)
            entries.push_back(
                {{"name", line.substr(0, colon)},
                 {"value", line.substr(std::min(line.find_first_not_of(' ', colon + 1), line.size()))}});
        start = end + 1;
    }
    return entries;
}

// The request's body, byte for byte: the engine gives it in base64 pieces (its plain text form loses
// bytes that are not UTF-8).
std::optional<std::string> body_of(const Json& request) {
    // No body and an empty body stay distinct: nullopt for the first, an empty string for the
    // second.
    if (!request.value("hasPostData", false))
        return std::nullopt;
    std::string body;
    if (request.contains("postDataEntries")) {
        for (const auto& entry : request["postDataEntries"]) {
            auto bytes = base64_decode(entry.value("bytes", std::string()));
            if (bytes)
                body.append(bytes->begin(), bytes->end());
        }
        return body;
    }
    return request.value("postData", std::string());
}

} // namespace

Page::Page(std::shared_ptr<DevTools> devtools, std::string target, std::string session, HWND parent,
           std::string language)
    : devtools_(std::move(devtools)), target_(std::move(target)), session_(std::move(session)),
      language_(std::move(language)), screen_(std::make_unique<Screen>(parent, this)) {}

Page::~Page() {
    close();
}

// Wraps each listener so that the page is held alive while it runs and a closed page hears
// nothing. This is why the listeners in start may capture a bare `this` and use screen_, which
// close releases.
void Page::listen(const std::string& method, DevTools::Listener listener) {
    devtools_->listen(session_, method,
                      [alive = weak_from_this(), listener = std::move(listener)](const Json& params) {
                          if (auto self = alive.lock(); self && !self->closed_)
                              listener(params);
                      });
}

void Page::send(const std::string& method, Json params, DevTools::Answer answer) {
    devtools_->send(method, std::move(params), session_, std::move(answer));
}

void Page::send_input(const std::string& method, Json params) {
    if (!closed_)
        send(method, std::move(params));
}

void Page::reload_by_key() {
    if (events_)
        events_->reload_requested();
}

void Page::focus_changed(bool focused) {
    if (events_)
        events_->focus_changed(focused);
}

// The listeners are registered before the enable commands, since enabling the Runtime domain at
// once reports the contexts that already exist. The screencast is asked for last, and its answer
// decides what `ready` is told.
void Page::start(std::function<void(bool)> ready) {
    listen("Runtime.executionContextCreated", [this](const Json& params) {
        const Json& context = params["context"];
        const Json aux = context.value("auxData", Json::object());
        // Only a frame's default context is kept, the one its own scripts run in. A binding call
        // from another context finds no frame below and is dropped.
        if (aux.value("isDefault", false))
            context_frames_[context.value("id", 0)] = aux.value("frameId", std::string());
    });
    listen("Runtime.executionContextDestroyed",
           [this](const Json& params) { context_frames_.erase(params.value("executionContextId", 0)); });
    listen("Runtime.executionContextsCleared", [this](const Json&) { context_frames_.clear(); });
    // Only the top-level document's messages reach the web view's event; a frame's go to its own.
    listen("Runtime.bindingCalled", [this](const Json& params) {
        if (params.value("name", std::string()) != kBinding)
            return;
        auto frame = context_frames_.find(params.value("executionContextId", 0));
        // The main frame's id equals the target's id, so this comparison picks out the top-level
        // document, here and in the handlers below.
        if (frame != context_frames_.end() && frame->second == target_ && events_)
            events_->web_message(main_url_, params.value("payload", std::string("null")));
    });
    listen("Page.frameNavigated", [this](const Json& params) {
        const Json& frame = params["frame"];
        if (frame.contains("parentId") || frame.value("id", std::string()) != target_)
            return;
        const std::string url = frame.value("url", std::string()) + frame.value("urlFragment", std::string());
        // The engine's own error page is not a document of the host's: main_url_ keeps the address
        // before it, and no content_loading is raised.
        if (url.rfind("chrome-error:", 0) == 0)
            return;
        main_url_ = utf16(url);
        if (events_)
            events_->content_loading(navigations_);
    });
    listen("Page.navigatedWithinDocument", [this](const Json& params) {
        if (params.value("frameId", std::string()) == target_)
            main_url_ = utf16(params.value("url", std::string()));
    });
    listen("Page.loadEventFired",
           [this](const Json&) { finish_navigation(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN); });
    // Remembers the ids of the main document's requests, so that loadingFailed can tell a failed
    // navigation from a failed image or script, which is only recorded.
    listen("Network.requestWillBeSent", [this](const Json& params) {
        if (params.value("type", std::string()) == "Document" &&
            params.value("frameId", std::string()) == target_)
            document_requests_.insert(params.value("requestId", std::string()));
    });
    listen("Network.loadingFinished", [this](const Json& params) {
        document_requests_.erase(params.value("requestId", std::string()));
    });
    listen("Network.loadingFailed", [this](const Json& params) {
        record(TranscriptLine("request-failed")
                   .with("type", params.value("type", std::string()))
                   .with("error", params.value("errorText", std::string()))
                   .with("blocked", params.value("blockedReason", std::string()))
                   .with("cors",
                         params.value("corsErrorStatus", Json::object()).value("corsError", std::string())));
        // erase returns 1 only for a remembered main document request, so this both tests the id
        // and removes it.
        if (document_requests_.erase(params.value("requestId", std::string())))
            finish_navigation(false, status_of(params.value("errorText", std::string())));
    });
    listen("Fetch.requestPaused", [this](const Json& params) { on_request_paused(params); });
    // The runtime has no popup blocker: every window.open reaches the host, which decides.
    listen("Page.windowOpen", [this](const Json& params) {
        const bool handled =
            events_ && events_->new_window_requested(utf16(params.value("url", std::string())),
                                                     params.value("userGesture", false));
        // The host's decision and the popup's attachment arrive as separate events in either
        // order. Whichever comes first waits in its queue, and the oldest entries are paired. A
        // decision is queued only while no popup waits, and popup_attached does the reverse, so at
        // most one of the two queues has entries.
        if (popups_held_.empty())
            return popup_answers_.push_back(handled);
        settle_popup(handled, popups_held_.front());
        popups_held_.pop_front();
    });
    listen("Page.screencastFrame", [this](const Json& params) {
        // The engine sends further frames only as earlier ones are acknowledged, so this comes
        // before decoding: an image that cannot be decoded then does not stop the picture. The
        // sessionId here is the screencast's frame number, not the DevTools session.
        send("Page.screencastFrameAck", {{"sessionId", params.value("sessionId", 0)}});
        auto image = base64_decode(params.value("data", std::string()));
        if (image)
            screen_->show_frame(*image);
    });

    send("Page.enable");
    send("Runtime.enable");
    send("Network.enable");
    send("Runtime.addBinding", {{"name", kBinding}});
    send("Page.addScriptToEvaluateOnNewDocument", {{"source", kChannelScript}});
    // The web view's document has the keyboard whenever its window has it, which a headless page never
    // would by itself.
    send("Emulation.setFocusEmulationEnabled", {{"enabled", true}});
    if (!language_.empty())
        send("Emulation.setLocaleOverride", {{"locale", language_}});
    enable_fetch();
    send("Page.startScreencast", {{"format", "jpeg"}, {"quality", 90}, {"everyNthFrame", 1}},
         [ready = std::move(ready)](const Json&, const std::string& error) {
             if (!error.empty())
                 record(TranscriptLine("engine-failed").with("reason", "no screencast: " + error));
             ready(error.empty());
         });
}

// The engine pauses every document request, which is where the runtime raises NavigationStarting, and
// every request that the host's filters name.
void Page::enable_fetch() {
    // Fetch.enable replaces the patterns set before, so the whole list is built each time. Without
    // the Document entry, a change of filters would end NavigationStarting for pages from the
    // network.
    Json patterns =
        Json::array({{{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}}});
    for (const auto& filter : filters_)
        patterns.push_back({{"urlPattern", utf8(filter)}, {"requestStage", "Request"}});
    send("Fetch.enable", {{"patterns", patterns}});
}

void Page::filters_changed(std::vector<std::wstring> filters) {
    filters_ = std::move(filters);
    enable_fetch();
}

void Page::on_request_paused(const Json& params) {
    const std::string id = params.value("requestId", std::string());
    const Json& request = params["request"];
    ResourceRequest read;
    read.uri = utf16(request.value("url", std::string()) + request.value("urlFragment", std::string()));
    read.method = utf16(request.value("method", std::string("GET")));
    read.headers = header_lines(request.value("headers", Json::object()));
    read.body = body_of(request);
    const std::string type = params.value("resourceType", std::string());
    read.context = context_of(type);
    // Holds its own copies of the id and the request, and only a weak reference to the page.
    // Document requests are paused whether or not a filter names them, so wants_request is asked
    // first and an unwanted request simply continues.
    auto hand_over = [alive = weak_from_this(), id, read] {
        auto self = alive.lock();
        if (!self || self->closed_)
            return;
        if (!self->events_ || !self->events_->wants_request(read))
            return self->answer_request(id, nullptr);
        // The host may answer later, when the page may be closed or gone, so both are checked
        // again.
        self->events_->resource_requested(read, [alive, id](const ResourceResponse* response) {
            if (auto page = alive.lock(); page && !page->closed_)
                page->answer_request(id, response);
        });
    };
    // Subresources and the documents of inner frames skip the navigation events and go straight to
    // the filters.
    if (type != "Document" || params.value("frameId", std::string()) != target_)
        return hand_over();
    // A redirect pauses again under a new id but belongs to the navigation under way.
    // begin_navigation then keeps the number: a redirect during navigation 3 raises
    // navigation_starting for 3 again, marked as redirected.
    const bool redirected = params.contains("redirectedRequestId");
    begin_navigation(read.uri, redirected, [this, id, hand_over](bool go) {
        if (go)
            hand_over();
        else
            send("Fetch.failRequest", {{"requestId", id}, {"errorReason", "Aborted"}});
    });
}

// A null response lets the request go on to the network unchanged.
void Page::answer_request(const std::string& id, const ResourceResponse* response) {
    if (!response)
        return send("Fetch.continueRequest", {{"requestId", id}});
    // The runtime never answers a response without a reason phrase: the request stays pending.
    if (response->reason.empty())
        return record(TranscriptLine("never-answered").with("request", id));
    std::vector<std::uint8_t> bytes(response->body.begin(), response->body.end());
    send("Fetch.fulfillRequest", {{"requestId", id},
                                  {"responseCode", response->status},
                                  {"responsePhrase", utf8(response->reason)},
                                  {"responseHeaders", header_entries(response->headers)},
                                  {"body", base64_encode(bytes)}});
}

// Asks the host whether the navigation may go on and calls `go` with the decision before
// returning, which is why callers can capture `this`. Without a host's events it goes on.
void Page::begin_navigation(const std::wstring& uri, bool redirected, std::function<void(bool)> go) {
    if (!redirected) {
        // A navigation that another one supersedes ends as cancelled.
        finish_navigation(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
        ++navigations_;
        navigation_done_ = false;
    }
    const bool goes_on = !events_ || events_->navigation_starting(uri, navigations_, redirected);
    // Completed as cancelled before `go` runs: failing the request makes the engine report
    // net::ERR_ABORTED as well, and that second ending finds the navigation already done.
    if (!goes_on)
        finish_navigation(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    go(goes_on);
}

// The load event, a failed request, the answer to Page.navigate and a cancellation can each end a
// navigation. The first to arrive sets the status and later ones are ignored, so the host hears
// one completion per number.
void Page::finish_navigation(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    if (navigation_done_)
        return;
    navigation_done_ = true;
    if (events_)
        events_->navigation_completed(navigations_, success, status);
}

// Raises no NavigationStarting itself. For a web address the paused document request does so, and
// navigate_to_string has done it before calling here.
void Page::navigate(const std::wstring& uri) {
    // A new web view's first document has nothing before it in its history, but the engine's new page has
    // its blank one: the first web address replaces it. (A text's data address may not be opened so.)
    if (std::exchange(first_navigation_, false) && (uri.starts_with(L"http:") || uri.starts_with(L"https:")))
        return send("Runtime.evaluate", {{"expression", "location.replace(" + Json(utf8(uri)).dump() + ")"}});
    send("Page.navigate", {{"url", utf8(uri)}},
         [alive = weak_from_this()](const Json& result, const std::string&) {
             auto self = alive.lock();
             // The result is null when the command itself failed, hence the test for an object. An
             // errorText for a navigation that loadingFailed has already ended changes nothing.
             if (self && result.is_object() && result.contains("errorText"))
                 self->finish_navigation(false, status_of(result.value("errorText", std::string())));
         });
}

// The runtime shows a text as a document of its own, as a data address would.
void Page::navigate_to_string(const std::wstring& html) {
    const std::string text = utf8(html);
    // Base64 keeps characters such as "#" and "%" in the text from being read as part of the
    // address: "<p>" becomes "PHA+" after the comma.
    const std::wstring uri = L"data:text/html;charset=utf-8;base64," +
                             utf16(base64_encode(std::vector<std::uint8_t>(text.begin(), text.end())));
    begin_navigation(uri, false, [this, uri](bool go) {
        if (go)
            navigate(uri);
    });
}

// A document from the network passes the engine's interception, which raises NavigationStarting; one that
// did not (a text shown with NavigateToString) raises it here, as the runtime does for every reload.
void Page::reload() {
    if (main_url_.starts_with(L"http:") || main_url_.starts_with(L"https:"))
        return send("Page.reload");
    begin_navigation(main_url_, false, [this](bool go) {
        if (go)
            send("Page.reload");
    });
}

void Page::execute_script(const std::wstring& script,
                          std::function<void(HRESULT, const std::wstring&)> done) {
    send("Runtime.evaluate", {{"expression", utf8(script)}, {"returnByValue", true}},
         [done = std::move(done)](const Json& result, const std::string& error) {
             // Must come before the result is read: it is null on an error, and value() on a null
             // JSON throws.
             if (!error.empty())
                 return done(E_FAIL, L"null");
             // The runtime gives the result as JSON: null for undefined and for a script that threw.
             const Json value = result.value("result", Json::object());
             // A thrown script is still S_OK for the host. An undefined result has no "value"
             // member and gives null too, while the string a comes back as "a" with its quotes.
             if (result.contains("exceptionDetails") || !value.contains("value"))
                 return done(S_OK, L"null");
             done(S_OK, utf16(value["value"].dump()));
         });
}

void Page::add_script(const std::wstring& script, std::function<void(HRESULT, const std::wstring&)> done) {
    send("Page.addScriptToEvaluateOnNewDocument", {{"source", utf8(script)}},
         [done = std::move(done)](const Json& result, const std::string& error) {
             if (!error.empty())
                 return done(E_FAIL, L"");
             done(S_OK, utf16(result.value("identifier", std::string())));
         });
}

void Page::set_bounds(RECT bounds) {
    screen_->place(bounds);
    const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    // An empty rectangle moves the screen only; the page keeps its last metrics, so it is not laid
    // out anew at zero size.
    if (width > 0 && height > 0)
        send("Emulation.setDeviceMetricsOverride",
             {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
}

void Page::set_visible(bool visible) {
    screen_->show(visible);
}

void Page::set_parent(HWND parent) {
    screen_->set_parent(parent);
}

void Page::focus() {
    screen_->focus();
}

void Page::set_script_enabled(bool enabled) {
    send("Emulation.setScriptExecutionDisabled", {{"value", !enabled}});
}

void Page::set_user_agent(const std::wstring& agent) {
    send("Emulation.setUserAgentOverride", {{"userAgent", utf8(agent)}});
}

void Page::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    if (events_ && !closed_)
        events_->process_failed(kind);
}

// The other half of the pairing in the Page.windowOpen listener: takes the oldest decision, or
// waits for one.
void Page::popup_attached(const std::string& session, const std::string& target) {
    if (popup_answers_.empty())
        return popups_held_.push_back({session, target});
    settle_popup(popup_answers_.front(), {session, target});
    popup_answers_.pop_front();
}

// A window that the host handled opens nothing: held by the engine's interception before it runs, it
// makes no request that reaches the network, and it closes once it runs (a window closed while still
// held would hold its opener for good). One left to the runtime opens as the runtime's own window, which
// here has no screen.
void Page::settle_popup(bool handled, const Popup& popup) {
    if (handled) {
        // The listener and the interception must be in place before the popup is let run below, or
        // its first request could get out. The lambdas hold the connection and a copy of the
        // popup, so they do not depend on this page.
        devtools_->listen(popup.session, "Fetch.requestPaused",
                          [devtools = devtools_, popup](const Json& params) {
                              devtools->send("Fetch.failRequest",
                                             {{"requestId", params.value("requestId", std::string())},
                                              {"errorReason", "BlockedByClient"}},
                                             popup.session);
                          });
        devtools_->send("Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}}})}}, popup.session);
    }
    devtools_->send("Runtime.runIfWaitingForDebugger", Json::object(), popup.session,
                    [devtools = devtools_, popup, handled](const Json&, const std::string&) {
                        if (!handled)
                            return;
                        // Also releases the listener above, which holds a reference to the very
                        // connection that stores it.
                        devtools->forget(popup.session);
                        devtools->send("Target.closeTarget", {{"targetId", popup.target}});
                    });
}

// Asks the host where the file should go. False means that there is no one to ask or that the host
// gave no path; nothing is remembered then, and download_ended ignores that id.
bool Page::download_begins(const std::string& id, const std::wstring& uri,
                           const std::wstring& suggested_name) {
    if (!events_ || closed_)
        return false;
    Download download = events_->download_starting(uri, suggested_name);
    if (download.path.empty())
        return false;
    downloads_[id] = std::move(download);
    return true;
}

void Page::download_ended(const std::string& id, const std::wstring& saved_file, bool completed) {
    auto found = downloads_.find(id);
    if (found == downloads_.end())
        return;
    // Taken out of the map before the host is called, so a second end for the same id does
    // nothing.
    const Download download = std::move(found->second);
    downloads_.erase(found);
    // The engine saves under a name of its own, and the file moves to the host's path only when
    // complete, replacing one already there and copying if that is on another volume. A failed
    // move counts as a failed download: the saved file is deleted and the host is told false.
    const bool placed = completed && ::MoveFileExW(saved_file.c_str(), download.path.c_str(),
                                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
    if (!placed)
        ::DeleteFileW(saved_file.c_str());
    download.ended(placed);
}

// Runs once, whether called directly or by the destructor. closed_ is set first, so a call that
// comes back here returns at once and queued events are dropped by the wrapper in listen.
void Page::close() {
    if (closed_)
        return;
    closed_ = true;
    // Sent to the browser's own session rather than the page's, which ends with the target.
    devtools_->send("Target.closeTarget", {{"targetId", target_}});
    devtools_->forget(session_);
    screen_.reset();
    // The callback is emptied before it runs. When the destructor brings it here, weak references
    // to the page no longer lock.
    if (on_close_)
        std::exchange(on_close_, nullptr)();
}

} // namespace kovel::standin::engine
