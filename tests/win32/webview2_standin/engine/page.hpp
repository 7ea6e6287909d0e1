#pragma once

// One web view's page in the engine: a page target of the browser, driven through its DevTools session,
// that does what the host asks of the web view and reports what happens in it as the runtime's events.

#include "engine/devtools.hpp"
#include "web_resource.hpp"

#include <WebView2.h>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kovel::standin::engine {

class Screen;

// Where a download goes (empty when the host cancelled it), and how the host hears that it ended.
struct Download {
    std::wstring path;
    std::function<void(bool completed)> ended;
};

// What the page tells the web view object, which raises it to the host's handlers; all on the UI thread.
class PageEvents {
public:
    virtual ~PageEvents() = default;
    // Answers whether the navigation goes on (the host did not cancel it).
    virtual bool navigation_starting(const std::wstring& uri, UINT64 navigation, bool redirected) = 0;
    virtual void content_loading(UINT64 navigation) = 0;
    virtual void navigation_completed(UINT64 navigation, bool success,
                                      COREWEBVIEW2_WEB_ERROR_STATUS status) = 0;
    virtual bool wants_request(const ResourceRequest& request) const = 0;
    // `answered` gets the host's response, or null when the host let the request go to the network.
    virtual void resource_requested(const ResourceRequest& request, ResourceAnswer answered) = 0;
    virtual void web_message(const std::wstring& source, const std::string& json) = 0;
    // Answers whether the host handled the request (no window opens) or left it to the runtime.
    virtual bool new_window_requested(const std::wstring& uri, bool user_initiated) = 0;
    virtual void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) = 0;
    virtual Download download_starting(const std::wstring& uri, const std::wstring& suggested_name) = 0;
    virtual void reload_requested() = 0;
    virtual void focus_changed(bool focused) = 0;
};

class Page : public std::enable_shared_from_this<Page> {
public:
    Page(std::shared_ptr<DevTools> devtools, std::string target, std::string session, HWND parent,
         std::string language);
    ~Page();
    void attach(PageEvents* events) { events_ = events; }
    // Runs once when the host closes the page.
    void on_close(std::function<void()> closed) { on_close_ = std::move(closed); }
    // Sets the page up (domains, the message channel, the screen); `ready` runs when it can navigate.
    void start(std::function<void(bool ok)> ready);

    void navigate(const std::wstring& uri);
    void navigate_to_string(const std::wstring& html);
    void reload();
    void execute_script(const std::wstring& script, std::function<void(HRESULT, const std::wstring&)> done);
    void add_script(const std::wstring& script, std::function<void(HRESULT, const std::wstring&)> done);
    // The host's filters' address patterns, whose requests the engine pauses for the host.
    void filters_changed(std::vector<std::wstring> filters);
    void set_bounds(RECT bounds);
    void set_visible(bool visible);
    void set_parent(HWND parent);
    void focus();
    void set_script_enabled(bool enabled);
    void set_user_agent(const std::wstring& agent);
    void close();
    std::wstring source() const { return main_url_; }
    const std::string& target() const { return target_; }
    // The page's process, or the whole browser's, ended.
    void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    // A download of this page begins (answers whether it goes on) or ends; the engine saved it as
    // `saved_file`, which goes where the host said.
    bool download_begins(const std::string& id, const std::wstring& uri, const std::wstring& suggested_name);
    void download_ended(const std::string& id, const std::wstring& saved_file, bool completed);
    // A window that this page opened, attached and held before it runs (`session`).
    void popup_attached(const std::string& session, const std::string& target);

    // From the screen: input as DevTools commands to the page, the runtime's reload keys, the focus.
    void send_input(const std::string& method, Json params);
    void reload_by_key();
    void focus_changed(bool focused);

private:
    void listen(const std::string& method, DevTools::Listener listener);
    void send(const std::string& method, Json params = Json::object(), DevTools::Answer answer = {});
    void on_request_paused(const Json& params);
    void answer_request(const std::string& id, const ResourceResponse* response);
    void begin_navigation(const std::wstring& uri, bool redirected, std::function<void(bool)> go);
    void finish_navigation(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status);
    void enable_fetch();
    struct Popup {
        std::string session, target;
    };
    void settle_popup(bool handled, const Popup& popup);

    std::shared_ptr<DevTools> devtools_;
    std::string target_, session_, language_;
    PageEvents* events_ = nullptr;
    std::unique_ptr<Screen> screen_;
    std::wstring main_url_ = L"about:blank";
    UINT64 navigations_ = 0;
    bool navigation_done_ = true;
    std::set<std::string> document_requests_;   // the network's ids of the main frame's documents
    std::map<int, std::string> context_frames_; // execution context → frame
    std::vector<std::wstring> filters_;
    std::map<std::string, Download> downloads_; // by the engine's id
    // window.open asks the host (Page.windowOpen) and starts the window (attached, held) in either order.
    std::deque<bool> popup_answers_;
    std::deque<Popup> popups_held_;
    bool first_navigation_ = true;
    bool closed_ = false;
    std::function<void()> on_close_;
};

} // namespace kovel::standin::engine
