#include "shell/win32/win32_backend.hpp"

#include "platform/error.hpp"
#include "platform/win32/strings.hpp"
#include "shell/win32/win32_window.hpp"

#include <deque>
#include <mutex>

namespace kovel::shell::win32 {
namespace {

constexpr bridge::PagePlatform kWindowsPlatform{
    .os_name = "windows",
    .path_separator = "\\",
    .path_delimiter = ";",
    .scheme_address = bridge::PagePlatform::SchemeAddress::LocalhostHost,
};

// Tells the UI thread's task window that tasks are waiting.
constexpr UINT kRunTasks = WM_APP + 2;

class Win32Backend final : public Backend {
public:
    explicit Win32Backend(std::wstring window_class) : window_class_(std::move(window_class)) {}
    ~Win32Backend() override {
        if (tasks_window_)
            ::DestroyWindow(tasks_window_);
    }
    Win32Backend(const Win32Backend&) = delete;
    Win32Backend& operator=(const Win32Backend&) = delete;

    Result<void> start() {
        const HINSTANCE module = ::GetModuleHandleW(nullptr);
        WNDCLASSEXW windows{};
        windows.cbSize = sizeof windows;
        windows.lpfnWndProc = &Win32Window::procedure;
        windows.hInstance = module;
        windows.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // the arrow (IDC_ARROW)
        windows.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        windows.lpszClassName = window_class_.c_str();
        if (!::RegisterClassExW(&windows))
            return platform::last_os_error("could not register the window class");

        // Tasks from other threads reach the UI thread as messages to a window of its own.
        const std::wstring tasks_class = window_class_ + L"-tasks";
        WNDCLASSEXW tasks{};
        tasks.cbSize = sizeof tasks;
        tasks.lpfnWndProc = &Win32Backend::tasks_procedure;
        tasks.hInstance = module;
        tasks.lpszClassName = tasks_class.c_str();
        if (!::RegisterClassExW(&tasks))
            return platform::last_os_error("could not register the task window class");
        tasks_window_ = ::CreateWindowExW(0, tasks_class.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          module, this);
        if (!tasks_window_)
            return platform::last_os_error("could not create the task window");
        return {};
    }

    // No web view yet, so no scheme is ever asked for: the handlers wait for the WebView2 host.
    void register_scheme(const std::string& scheme, SchemeHandler handler) override {
        schemes_.insert_or_assign(scheme, std::move(handler));
    }

    Result<std::shared_ptr<Window>> create_window(const config::WindowConfig& config,
                                                  const std::string& start_url, const PageScripts&,
                                                  const std::function<void(Window&)>& before_show) override {
        auto window = TRY(Win32Window::create(
            window_class_, config, start_url,
            [this](Window& target, WindowEvent& event) {
                if (sink_)
                    sink_(target, event);
            },
            [this] {
                if (--open_windows_ == 0)
                    exit(0);
            }));
        ++open_windows_;
        before_show(*window);
        window->show_as_configured();
        return std::shared_ptr<Window>(std::move(window));
    }

    void set_window_event_sink(WindowEventSink sink) override { sink_ = std::move(sink); }
    void set_message_handler(MessageHandler handler) override { message_handler_ = std::move(handler); }

    int run(std::function<void()> on_ready) override {
        post(std::move(on_ready));
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        return exit_code_;
    }

    void exit(int code) override {
        post([this, code] {
            exit_code_ = code;
            ::PostQuitMessage(0);
        });
    }

    void post(std::function<void()> task) override {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ::PostMessageW(tasks_window_, kRunTasks, 0, 0);
    }

    const bridge::PagePlatform& page_platform() const override { return kWindowsPlatform; }

private:
    static LRESULT CALLBACK tasks_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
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
            std::lock_guard lock(mutex_);
            ready.swap(tasks_);
        }
        for (auto& task : ready)
            task();
    }

    std::wstring window_class_;
    HWND tasks_window_ = nullptr;
    std::map<std::string, SchemeHandler> schemes_;
    WindowEventSink sink_;
    MessageHandler message_handler_;
    int open_windows_ = 0;
    int exit_code_ = 0;
    std::mutex mutex_; // guards tasks_
    std::deque<std::function<void()>> tasks_;
};

} // namespace

Result<std::unique_ptr<Backend>> make_backend(BackendOptions options) {
    auto backend = std::make_unique<Win32Backend>(platform::win32::to_utf16(options.window_class));
    TRY(backend->start());
    return std::unique_ptr<Backend>(std::move(backend));
}

} // namespace kovel::shell::win32
