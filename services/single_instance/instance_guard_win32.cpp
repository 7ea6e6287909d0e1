// The per-user instance on Windows: a named mutex marks the running instance, and a hidden window of a
// class of its own receives each later launch's payload in one WM_COPYDATA message. The names carry no
// namespace prefix, so both belong to the user's session.
#include "platform/process.hpp"
#include "platform/win32/process.hpp"
#include "platform/win32/strings.hpp"
#include "platform/win32/windows.hpp"
#include "services/single_instance/instance_guard.hpp"

#include <string>

namespace kovel::services::single_instance {
namespace {

// Tells the hand-off apart from any other WM_COPYDATA that reaches the window.
constexpr ULONG_PTR kHandoffTag = 1542;
// How long a later launch waits for the running instance to take its payload. A running instance that
// cannot answer (its UI thread is stuck, say) must not hold every later launch for ever.
constexpr UINT kAcknowledgementPatienceMs = 5000;
constexpr DWORD kWindowExStyle = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;
constexpr LONG_PTR kWindowStyle = static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE);

// Kept in the window's GWLP_USERDATA slot from WM_CREATE until WM_DESTROY frees it.
struct WindowRecord {
    HandoffReceiver receive;
};

LRESULT CALLBACK handoff_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CREATE: {
        auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
        return 0;
    }
    case WM_DESTROY:
        delete reinterpret_cast<WindowRecord*>(::SetWindowLongPtrW(window, GWLP_USERDATA, 0));
        return 0;
    case WM_COPYDATA: {
        auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        auto* record = reinterpret_cast<WindowRecord*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        // Window procedures run on the UI thread, so the receiver is called right here; the sender's
        // SendMessageW returns once it has run.
        if (data && data->dwData == kHandoffTag && record)
            record->receive(
                parse_handoff_payload({static_cast<const std::uint8_t*>(data->lpData), data->cbData}));
        return 1;
    }
    default:
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

class WindowGuard final : public InstanceGuard {
public:
    WindowGuard(HANDLE mutex, HWND window) : mutex_(mutex), window_(window) {}
    WindowGuard(const WindowGuard&) = delete;
    WindowGuard& operator=(const WindowGuard&) = delete;

    ~WindowGuard() override {
        if (mutex_) {
            ::ReleaseMutex(mutex_);
            ::CloseHandle(mutex_);
        }
        // The window class stays registered: nothing else ever uses its name.
        if (window_)
            ::DestroyWindow(window_);
    }

private:
    HANDLE mutex_;
    HWND window_;
};

struct Names {
    std::wstring mutex, window_class, window_title;
};

// The mutex is called "<identifier>-sim"; the window's class and title share its stem and end in "-sic"
// and "-siw".
Names names_for(const std::string& mutex_name) {
    constexpr std::string_view kMutexSuffix = "-sim";
    std::string stem = mutex_name.ends_with(kMutexSuffix)
                           ? mutex_name.substr(0, mutex_name.size() - kMutexSuffix.size())
                           : mutex_name;
    return {platform::win32::to_utf16(mutex_name), platform::win32::to_utf16(stem + "-sic"),
            platform::win32::to_utf16(stem + "-siw")};
}

HWND create_handoff_window(const Names& names, HandoffReceiver receive) {
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = handoff_window_procedure;
    window_class.hInstance = module;
    window_class.lpszClassName = names.window_class.c_str();
    // Failures are not reported: the instance then simply cannot be reached by later launches.
    ::RegisterClassExW(&window_class);

    auto record = std::make_unique<WindowRecord>(WindowRecord{std::move(receive)});
    HWND window = ::CreateWindowExW(kWindowExStyle, names.window_class.c_str(), names.window_title.c_str(), 0,
                                    0, 0, 0, 0, nullptr, nullptr, module, record.get());
    if (!window)
        return nullptr;
    record.release(); // the window owns it now and frees it in WM_DESTROY
    // Marked visible, yet nothing ever shows: a layered window is drawn only once its layering
    // attributes are set, which never happens.
    ::SetWindowLongPtrW(window, GWL_STYLE, kWindowStyle);
    return window;
}

} // namespace

// Windows launches carry no activation token: the hand-off message is the payload alone.
Claim claim_instance(const std::string& name, const std::string& payload, UiRunner, HandoffReceiver receive,
                     const std::string&) {
    const Names names = names_for(name);
    HANDLE mutex = ::CreateMutexW(nullptr, TRUE, names.mutex.c_str());
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        HWND running = ::FindWindowW(names.window_class.c_str(), names.window_title.c_str());
        if (!running) {
            // The running instance has no window yet, or failed to make one: carry on beside it. The
            // mutex handle stays open, unowned, until this process ends.
            return {Claim::Outcome::Unguarded, nullptr};
        }
        COPYDATASTRUCT data{kHandoffTag, static_cast<DWORD>(payload.size()),
                            const_cast<char*>(payload.data())};
        DWORD_PTR answer = 0;
        const LRESULT taken =
            ::SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                  SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT, kAcknowledgementPatienceMs, &answer);
        ::CloseHandle(mutex);
        if (!taken)
            return {Claim::Outcome::Failed, nullptr,
                    "the running instance did not acknowledge the launch within " +
                        std::to_string(kAcknowledgementPatienceMs / 1000) + " s"};
        return {Claim::Outcome::HandedOver, nullptr};
    }
    // Any other outcome, a failure to make the mutex included, makes this the first instance.
    HWND window = create_handoff_window(names, std::move(receive));
    return {Claim::Outcome::FirstInstance, std::make_unique<WindowGuard>(mutex, window)};
}

Handoff current_launch() {
    Handoff launch;
    // A directory that is not Unicode text is sent as empty rather than altered.
    if (auto directory = platform::win32::current_directory();
        directory && platform::win32::is_valid_utf16(*directory))
        launch.working_directory = platform::win32::to_utf8(*directory);
    launch.arguments = platform::process_arguments();
    return launch;
}

} // namespace kovel::services::single_instance
