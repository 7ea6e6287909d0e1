#pragma once

#include "bridge/document_origins.hpp"
#include "bridge/page_platform.hpp"
#include "common/http_message.hpp"
#include "common/result.hpp"
#include "config/window_config.hpp"
#include "shell/window.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kovel::shell {

// The largest request body a scheme handler receives; a larger one is not read, and the request arrives
// with its body_error set instead.
inline constexpr std::size_t kMaxSchemeRequestBody = 256 * 1024 * 1024;

// Answers a request to one of the program's URL schemes. Called on the UI thread; the responder may be
// called later from any thread, exactly once.
using SchemeHandler =
    std::function<void(const HttpRequest& request, const std::string& webview_label, HttpResponder respond)>;

// What a backend reports about one window; called on the UI thread.
using WindowEventSink = std::function<void(Window& window, WindowEvent& event)>;

// A text that page script posted with `window.ipc.postMessage`, with the address of the top-level
// document that posted it. Called on the UI thread.
using MessageHandler = std::function<void(const std::string& webview_label, const std::string& document_url,
                                          std::string message)>;

// Scripts that run at the start of every top-level document at one of `origins` (the service's own
// documents), whose script test is `condition`, before the page's own; other documents get none of them.
struct PageScripts {
    std::vector<bridge::DocumentOrigin> origins;
    std::string condition;
    std::vector<std::string> scripts;

    // `script`, to run only where the condition holds.
    std::string guarded(std::string_view script) const {
        return "if (" + condition + ") {\n" + std::string(script) + "\n}";
    }
};

// The platform layer: windows with web views, URL schemes and the event loop.
class Backend {
public:
    virtual ~Backend() = default;

    // Installs a handler for `scheme` in every web view created afterwards.
    virtual void register_scheme(const std::string& scheme, SchemeHandler handler) = 0;
    // Creates, configures and (when the record says so) shows a window whose web view runs
    // `page_scripts`, and the backend's own message channel script, under their condition. `before_show`
    // runs once the window exists and before it is first shown.
    virtual Result<std::shared_ptr<Window>>
    create_window(const config::WindowConfig& config, const std::string& start_url,
                  const PageScripts& page_scripts, const std::function<void(Window&)>& before_show) = 0;
    virtual void set_window_event_sink(WindowEventSink sink) = 0;
    virtual void set_message_handler(MessageHandler handler) = 0;

    // Runs the event loop: `on_ready` first, then events until exit() is called or the last window is
    // gone. Returns the exit code.
    virtual int run(std::function<void()> on_ready) = 0;
    // Ends the event loop with `code`. Thread-safe.
    virtual void exit(int code) = 0;
    // Queues `task` to run on the UI thread. Thread-safe.
    virtual void post(std::function<void()> task) = 0;
    // What page script learns of the platform, and where this web view reaches the program's schemes.
    virtual const bridge::PagePlatform& page_platform() const = 0;
};

// Where a window record's `url` leads: absolute URLs as they are, application paths to the asset origin.
std::string window_start_url(const config::WindowConfig& config, const bridge::PagePlatform& platform);

} // namespace kovel::shell
