#pragma once

// One window's WebView2 web view: a child window of the program's window that the web view fills, the
// controller that keeps it in step with its window, and the web view's events turned into the backend's
// requests, messages and window events.

#include "bridge/document_origins.hpp"
#include "common/http_message.hpp"
#include "shell/backend.hpp"
#include "shell/win32/com.hpp"

#include <WebView2.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kovel::shell::win32 {

// What a web view is made with.
struct WebViewSetup {
    std::string label;
    std::string start_url;
    // Added to every new document in this order, each already guarded to the service's documents.
    std::vector<std::string> scripts;
    // The program's own hosts ("kovel.localhost"), answered by `on_request`.
    std::vector<std::string> own_hosts;
    // The service's documents: the only ones given the bridge, heard on the message channel, and allowed
    // to ask the user for devices.
    std::vector<bridge::DocumentOrigin> service_origins;
    bool zoom_hotkeys = false;
    bool javascript_disabled = false;
    std::optional<bool> devtools;
    std::optional<std::string> user_agent;
    std::string product_name; // names the program in the failure page and in questions to the user
    std::string symbol_svg;   // the failure page's picture
};

// Where the web view's events go; all are called on the UI thread.
struct WebViewEvents {
    // A request to one of the program's own hosts; the responder may answer later from any thread.
    std::function<void(const std::string& host, const HttpRequest& request, HttpResponder respond)>
        on_request;
    // A text posted with `window.ipc.postMessage`, with the address of the top-level document that posted it.
    std::function<void(const std::string& document_url, std::string message)> on_message;
    std::function<void(WindowEvent& event)> on_window_event;
    // Runs a task on the UI thread; callable from any thread.
    std::function<void(std::function<void()>)> post;
    // Tells the user something that happened in the background (a finished download).
    std::function<void(const std::string& title, const std::string& body)> notify_user;
};

class WebViewHost {
public:
    // The child window, inside `parent`'s client area; the web view itself comes with attach().
    static Result<std::unique_ptr<WebViewHost>> create(HWND parent, const std::wstring& child_class,
                                                       WebViewSetup setup, WebViewEvents events);
    ~WebViewHost();
    WebViewHost(const WebViewHost&) = delete;
    WebViewHost& operator=(const WebViewHost&) = delete;

    // Makes the web view in the environment, then loads the start page.
    void attach(const ComPtr<ICoreWebView2Environment>& environment);

    // The window procedure of the child windows' class.
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    // Whether the web view is there (it comes a moment after the window).
    bool attached() const { return controller_.Get() != nullptr; }
    // The parent's client area changed size: the child and the web view follow.
    void fill_parent();
    // The parent was shown, hidden or minimised.
    void set_visible(bool visible);
    // The parent got the keyboard focus: the web view takes it.
    void take_focus();
    // The parent moved: the web view's pop-ups (menus, pickers) follow.
    void parent_moved();
    // The parent is closing: the web view ends now, not when the last reference goes.
    void close();

    void execute_script(const std::string& script);
    std::string url() const;
    void open_devtools();

private:
    WebViewHost(HWND parent, WebViewSetup setup, WebViewEvents events);
    void on_controller(ComPtr<ICoreWebView2Controller> controller);
    void apply_settings();
    void handle_own_hosts();
    void handle_messages();
    bool is_service_document(const std::string& document_url) const;
    void handle_navigation();
    void handle_new_windows();
    void handle_process_failures();
    void handle_permissions();
    void handle_downloads();
    void add_scripts_then_navigate(std::size_t next);
    void show_failure_page(int failure, const std::string& address, const std::string& detail);

    HWND parent_ = nullptr;
    HWND child_ = nullptr;
    WebViewSetup setup_;
    WebViewEvents events_;
    DWORD ui_thread_ = 0;
    bool visible_ = true;
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> web_view_;
    // The last top-level address the web view set out for; a failed navigation shows it on its failure page.
    std::string navigating_to_;
    // While the failure page is up: the address it stands for, which a reload of the page tries again; and
    // whether the page's own navigation is still to come.
    std::string failed_address_;
    bool failure_page_coming_ = false;
    struct Recovery;
    std::unique_ptr<Recovery> recovery_;
    // Set while this host lives; the web view's handlers hold it weakly, as a late event may outlive us.
    std::shared_ptr<WebViewHost*> alive_;
};

} // namespace kovel::shell::win32
