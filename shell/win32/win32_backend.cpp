/*
 * Runs the program's UI thread: it registers the window classes, creates windows with their web
 * views, and pumps messages until a quit is posted. Work from other threads goes into a locked
 * queue, and a message to a hidden window makes the UI thread run it; exit() takes the same path.
 * Windows can be created and shown before the browser environment exists, and each is attached
 * once the shared environment is ready. start() must succeed before anything is posted or any
 * window is created, since both rely on what it registers. The callbacks given to windows hold a
 * plain pointer to the backend, so it must outlive them.
 */
#include "shell/win32/win32_backend.hpp"

#include "platform/error.hpp"
#include "platform/folders.hpp"
#include "platform/win32/strings.hpp"
#include "shell/win32/environment_options.hpp"
#include "shell/win32/webview2_runtime.hpp"
#include "shell/win32/win32_window.hpp"

#include <cstdio>
#include <deque>
#include <mutex>
#include <ole2.h>

namespace kovel::shell::win32 {
namespace {

constexpr bridge::PagePlatform kWindowsPlatform{
    .os_name = "windows",
    .path_separator = "\\",
    .path_delimiter = ";",
    .scheme_address = bridge::PagePlatform::SchemeAddress::LocalhostHost,
};

// The resource number of the program's icon group.
constexpr WORD kProgramIcon = 32512;
// Tells the UI thread's task window that tasks are waiting.
constexpr UINT kRunTasks = WM_APP + 2;

// `window.ipc.postMessage` for page script: the web view's own message channel, which tells the program
// the real address of the document that posted.
constexpr const char* kPageIpcScript = R"(Object.defineProperty(window, 'ipc', {
  value: Object.freeze({postMessage: (message) => window.chrome.webview.postMessage(String(message))}),
  writable: false, configurable: false});)";

// The reason is set in the middle of a sentence and gets its full stop here, so it should come
// without one: "Kovel Connect cannot start: the Microsoft Edge WebView2 Runtime is not installed."
// The call returns only when the user has closed the box.
void tell_user_runtime_missing(const std::string& product, const std::string& reason) {
    const std::string text = product + " cannot start: " + reason +
                             ".\n\nInstall the Evergreen WebView2 Runtime from " +
                             std::string(kRuntimeDownloadPage) + ", then start " + product + " again.";
    ::MessageBoxW(nullptr, platform::win32::to_utf16(text).c_str(),
                  platform::win32::to_utf16(product).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// The object belongs to the UI thread. Its fields are used there without a lock, except the task
// queue, which post() fills from any thread.
class Win32Backend final : public Backend {
public:
    // The class names are made from the options_ member, as the parameter has been moved from by
    // then. This relies on options_ being declared before window_class_, and that before
    // web_view_class_. A class "kovel" gives "kovel-webview", and "kovel-tasks" in start().
    Win32Backend(BackendOptions options, WebView2Runtime runtime)
        : options_(std::move(options)), runtime_(std::move(runtime)),
          window_class_(platform::win32::to_utf16(options_.window_class)),
          web_view_class_(window_class_ + L"-webview") {}
    // This also cleans up after a start() that failed halfway: the task window may be null, and
    // OleUninitialize must be called only to balance an OleInitialize that succeeded.
    ~Win32Backend() override {
        if (tasks_window_)
            ::DestroyWindow(tasks_window_);
        if (SUCCEEDED(apartment_))
            ::OleUninitialize();
    }
    // The task window and the windows' callbacks hold this object's address, so it must not be
    // copied.
    Win32Backend(const Win32Backend&) = delete;
    Win32Backend& operator=(const Win32Backend&) = delete;

    // Must run on the thread that will call run(), as windows receive their messages on the thread
    // that created them. On an error the steps already done are left to the destructor.
    Result<void> start() {
        // The web views' objects live in this thread's single-threaded apartment.
        apartment_ = ::OleInitialize(nullptr);
        // One cause is a thread that was already set up for the multithreaded apartment. S_FALSE,
        // for a thread already initialised the same way, passes as success and still needs its
        // OleUninitialize.
        if (FAILED(apartment_))
            return make_error("could not prepare the UI thread for the web view: " +
                              platform::os_error(static_cast<std::uint32_t>(apartment_)).message);
        const HINSTANCE module = ::GetModuleHandleW(nullptr);
        WNDCLASSEXW windows{};
        windows.cbSize = sizeof windows;
        windows.lpfnWndProc = &Win32Window::procedure;
        windows.hInstance = module;
        windows.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // the arrow (IDC_ARROW)
        // The program file's icon group, in the title bar and the task bar (none in a program built without
        // it).
        windows.hIcon = ::LoadIconW(module, MAKEINTRESOURCEW(kProgramIcon));
        windows.hIconSm = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON,
                                                          ::GetSystemMetrics(SM_CXSMICON),
                                                          ::GetSystemMetrics(SM_CYSMICON), 0));
        // A system colour given in place of a brush has to be its index plus one, so that index 0
        // is not taken for no brush.
        windows.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        windows.lpszClassName = window_class_.c_str();
        if (!::RegisterClassExW(&windows))
            return platform::last_os_error("could not register the window class");
        // The web view's host window has a class of its own because its messages go to a different
        // procedure. It names no background brush, so the system does not erase it before
        // painting.
        WNDCLASSEXW web_views{};
        web_views.cbSize = sizeof web_views;
        web_views.lpfnWndProc = &WebViewHost::procedure;
        web_views.hInstance = module;
        web_views.lpszClassName = web_view_class_.c_str();
        if (!::RegisterClassExW(&web_views))
            return platform::last_os_error("could not register the web view's window class");

        // Tasks from other threads reach the UI thread as messages to a window of its own.
        const std::wstring tasks_class = window_class_ + L"-tasks";
        WNDCLASSEXW tasks{};
        tasks.cbSize = sizeof tasks;
        tasks.lpfnWndProc = &Win32Backend::tasks_procedure;
        tasks.hInstance = module;
        tasks.lpszClassName = tasks_class.c_str();
        if (!::RegisterClassExW(&tasks))
            return platform::last_os_error("could not register the task window class");
        // A child of HWND_MESSAGE is never shown and gets no broadcast messages. `this` travels in
        // the creation parameters to tasks_procedure, which stores it with the window.
        tasks_window_ = ::CreateWindowExW(0, tasks_class.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          module, this);
        if (!tasks_window_)
            return platform::last_os_error("could not create the task window");
        return {};
    }

    // The web view reaches scheme `s` at the host `s.localhost`.
    void register_scheme(const std::string& scheme, SchemeHandler handler) override {
        // Registering a scheme again replaces its handler: "app" is kept under "app.localhost". A
        // window takes its list of hosts when it is created, so schemes have to be registered
        // before the windows that use them.
        schemes_.insert_or_assign(scheme + ".localhost", std::move(handler));
    }

    // The order here matters: the window is created hidden, counted, given to before_show, shown,
    // and only then queued for the environment. The caller's changes in before_show are therefore
    // in place before the user sees anything.
    Result<std::shared_ptr<Window>> create_window(const config::WindowConfig& config,
                                                  const std::string& start_url,
                                                  const PageScripts& page_scripts,
                                                  const std::function<void(Window&)>& before_show) override {
        // The ipc script is first in the list and the page's scripts are added after it, since
        // they may post messages through window.ipc.
        WebViewSetup setup{
            .label = config.label,
            .start_url = start_url,
            .scripts = {page_scripts.guarded(kPageIpcScript)},
            .own_hosts = {},
            .service_origins = page_scripts.origins,
            .zoom_hotkeys = config.zoom_hotkeys_enabled,
            .javascript_disabled = config.javascript_disabled,
            .devtools = config.devtools,
            .user_agent = config.user_agent,
            .product_name = options_.display_name,
            .symbol_svg = options_.symbol_svg,
        };
        for (const auto& script : page_scripts.scripts)
            setup.scripts.push_back(page_scripts.guarded(script));
        for (const auto& [host, handler] : schemes_)
            setup.own_hosts.push_back(host);
        // The callbacks are needed to create the window, yet one of them has to name that window.
        // The slot is empty until creation has succeeded, and events before then are dropped. It
        // holds a weak pointer, as a strong one would let the window keep itself alive through its
        // own callbacks.
        auto window_slot = std::make_shared<std::weak_ptr<Win32Window>>();
        // The label is copied into the callbacks because they run long after `config` may be gone.
        // The handlers and the sink are looked up at each call, so one set after the window was
        // created still takes effect.
        WebViewEvents events{
            .on_request =
                [this, label = config.label](const std::string& host, const HttpRequest& request,
                                             HttpResponder respond) {
                    auto handler = schemes_.find(host);
                    if (handler != schemes_.end())
                        handler->second(request, label, std::move(respond));
                },
            .on_message =
                [this, label = config.label](const std::string& document_url, std::string message) {
                    if (message_handler_)
                        message_handler_(label, document_url, std::move(message));
                },
            .on_window_event =
                [this, window_slot](WindowEvent& event) {
                    if (auto window = window_slot->lock(); window && sink_)
                        sink_(*window, event);
                },
            .post = [this](std::function<void()> task) { post(std::move(task)); },
            .notify_user = options_.notify_user,
        };
        // If creation fails, this returns before the window is counted. Win32Window's destructor
        // does not call the destruction callback, so the count stays right.
        auto window = TRY(Win32Window::create(
            window_class_, web_view_class_, config, std::move(setup), std::move(events),
            [this](Window& target, WindowEvent& event) {
                if (sink_)
                    sink_(target, event);
            },
            [this] {
                // With two windows open, closing the first leaves 1 and the program goes on;
                // closing the second leaves 0 and ends it with code 0.
                if (--open_windows_ == 0)
                    exit(0);
            }));
        *window_slot = window;
        ++open_windows_;
        before_show(*window);
        window->show_as_configured();
        // The user may close the window while the browser is still starting, so only a weak
        // pointer waits and a closed window is passed over. If the environment already exists, the
        // web view is attached during this call.
        TRY(when_environment_ready(config, [weak = std::weak_ptr<Win32Window>(window)](
                                               const ComPtr<ICoreWebView2Environment>& environment) {
            if (auto ready = weak.lock())
                ready->web_view().attach(environment);
        }));
        return std::shared_ptr<Window>(std::move(window));
    }

    void set_window_event_sink(WindowEventSink sink) override { sink_ = std::move(sink); }
    void set_message_handler(MessageHandler handler) override { message_handler_ = std::move(handler); }

    // on_ready is queued, not called, so that it runs inside the message loop, after tasks that
    // were posted earlier.
    int run(std::function<void()> on_ready) override {
        post(std::move(on_ready));
        MSG message;
        // GetMessageW returns 0 for the quit message and -1 for an error; the comparison ends the
        // loop for both.
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        return exit_code_;
    }

    // PostQuitMessage acts on the calling thread, so it is sent through the queue to reach the UI
    // thread from wherever exit() is called. The loop goes on until then, and run() returns the
    // code of the exit task that ran last.
    void exit(int code) override {
        post([this, code] {
            exit_code_ = code;
            ::PostQuitMessage(0);
        });
    }

    void post(std::function<void()> task) override {
        {
            // The task is in the queue before its message is posted, so the UI thread finds it
            // when the message arrives. The lock is released first, so that thread does not have
            // to wait for it.
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ::PostMessageW(tasks_window_, kRunTasks, 0, 0);
    }

    const bridge::PagePlatform& page_platform() const override { return kWindowsPlatform; }

private:
    using EnvironmentUser = std::function<void(const ComPtr<ICoreWebView2Environment>&)>;

    // The web views share one environment, started with the first window's settings.
    Result<void> when_environment_ready(const config::WindowConfig& config, EnvironmentUser use) {
        // There are three cases: the environment exists and is used at once; it is being started
        // and the caller joins the queue; or this is the first caller, who starts it. The settings
        // of later windows do not reach the browser process.
        if (environment_) {
            use(environment_);
            return {};
        }
        waiting_.push_back(std::move(use));
        // The first caller makes the size 1 and goes on to start the environment. A second window
        // opened before the answer makes it 2 and only waits.
        if (waiting_.size() > 1)
            return {};
        auto local_data = TRY(platform::data_folder());
        return runtime_.create_environment(
            {
                .user_data_folder = local_data / platform::win32::to_utf16(options_.data_folder),
                .browser_arguments = browser_arguments(config),
                .language = user_interface_language(),
                .target_browser_version = std::string(kTargetBrowserVersion),
            },
            [this](Result<ComPtr<ICoreWebView2Environment>> created) {
                if (!created) {
                    // Every window would stay empty: the user is told, and the program ends.
                    tell_user_runtime_missing(options_.display_name, created.error().message);
                    std::fprintf(stderr, "error while running kovel application: %s\n",
                                 created.error().message.c_str());
                    std::fflush(stderr);
                    // This only queues the exit, so run() ends with code 1 after the present
                    // callback has returned.
                    exit(1);
                    return;
                }
                // The environment is stored before the waiting windows are served, so a request
                // made while serving them is met directly. The list is emptied by the exchange
                // first, so the loop walks a copy that such a request cannot change.
                environment_ = std::move(*created);
                for (auto& waiting : std::exchange(waiting_, {}))
                    waiting(environment_);
            });
    }

    static LRESULT CALLBACK tasks_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        // The creation parameters are at hand only in this message. Until it has stored the
        // pointer, the window's data is 0 and the check below fails.
        if (message == WM_NCCREATE)
            ::SetWindowLongPtrW(
                window, GWLP_USERDATA,
                reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
        if (message == kRunTasks)
            if (auto* self = reinterpret_cast<Win32Backend*>(::GetWindowLongPtrW(window, GWLP_USERDATA)))
                self->run_tasks();
        return ::DefWindowProcW(window, message, wparam, lparam);
    }

    // Runs what is queued now; a task queued meanwhile has its own message.
    void run_tasks() {
        std::deque<std::function<void()>> ready;
        {
            // The queue is taken in one swap and the tasks run without the lock, since a task may
            // itself call post(). After three quick posts the first message can run all three
            // tasks; the other two messages then find an empty queue, which does no harm.
            std::lock_guard lock(mutex_);
            ready.swap(tasks_);
        }
        for (auto& task : ready)
            task();
    }

    BackendOptions options_;
    WebView2Runtime runtime_;
    std::wstring window_class_, web_view_class_;
    // Starts as a failure so that the destructor does not undo an initialisation that never took
    // place.
    HRESULT apartment_ = E_FAIL;
    HWND tasks_window_ = nullptr;
    ComPtr<ICoreWebView2Environment> environment_;
    // Not empty only while the environment is being started, or when that start has failed.
    std::vector<EnvironmentUser> waiting_;
    // Keyed by host name, as requests arrive with a host: "app.localhost", not "app".
    std::map<std::string, SchemeHandler> schemes_;
    WindowEventSink sink_;
    MessageHandler message_handler_;
    // Goes up when a window has been created and down when it is destroyed; reaching 0 ends the
    // program.
    int open_windows_ = 0;
    int exit_code_ = 0;
    std::mutex mutex_; // guards tasks_
    std::deque<std::function<void()>> tasks_;
};

} // namespace

// The runtime is looked for before anything is created, so a user without it sees the message box
// and no window. Errors from start() show no box and go to the caller.
Result<std::unique_ptr<Backend>> make_backend(BackendOptions options) {
    auto runtime = WebView2Runtime::find();
    if (!runtime) {
        tell_user_runtime_missing(options.display_name, runtime.error().message);
        return runtime.error();
    }
    auto backend = std::make_unique<Win32Backend>(std::move(options), std::move(*runtime));
    TRY(backend->start());
    return std::unique_ptr<Backend>(std::move(backend));
}

} // namespace kovel::shell::win32
