/*
 * Creates a native window from a configuration record, turns its messages into window events, and
 * carries out queries and commands on it through Win32 calls. create() makes the window hidden and
 * puts a web view in it; show_as_configured() shows it later. The static procedure finds the
 * object through a pointer stored with the window and passes messages on to handle(), which keeps
 * the web view's size and visibility in step and calls the sink. The window handle is the shared
 * state: it is set during creation and cleared on destruction, after which queries give empty or
 * default answers and commands do nothing. Configured sizes are logical pixels, while the public
 * sizes and positions are physical ones.
 */
#include "shell/win32/win32_window.hpp"

#include "platform/win32/strings.hpp"

#include <algorithm>
#include <cmath>

namespace kovel::shell::win32 {
namespace {

using platform::win32::to_utf16;
using platform::win32::to_utf8;

constexpr double kDefaultDpi = 96;
// Posted to a window to carry out a focus request from the event loop.
constexpr UINT kFocusRequest = WM_APP + 1;

// The scale of the screen's pixels: the same for every monitor to a program that is not per-monitor aware.
double system_scale() {
    // Stays 0 if there is no screen context to ask, which gives the scale 1.0. A density of 144
    // gives 144 / 96 = 1.5.
    int dpi = 0;
    if (HDC screen = ::GetDC(nullptr)) {
        dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
        ::ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? dpi / kDefaultDpi : 1.0;
}

// Prefers the window's own density, and falls back to the system's when there is no window or the
// call returns 0 for it.
double dpi_scale(HWND window) {
    const UINT dpi = window ? ::GetDpiForWindow(window) : 0;
    return dpi ? dpi / kDefaultDpi : system_scale();
}

// Negative sizes become 0 before the conversion to an unsigned number. Halves round up: 333
// logical pixels at 1.5 are 499.5, so 500.
std::uint32_t to_physical(double logical, double scale) {
    return static_cast<std::uint32_t>(std::lround(std::max(logical, 0.0) * scale));
}

// An inverted rectangle gives 0; without the limit, its negative width would turn into a huge
// unsigned one.
PhysicalSize size_of(const RECT& rect) {
    return {static_cast<std::uint32_t>(std::max<LONG>(rect.right - rect.left, 0)),
            static_cast<std::uint32_t>(std::max<LONG>(rect.bottom - rect.top, 0))};
}

std::optional<Monitor> describe(HMONITOR handle) {
    MONITORINFOEXW info{};
    // The structure's size tells the system that this is the extended form, which has room for the
    // device name.
    info.cbSize = sizeof info;
    if (!handle || !::GetMonitorInfoW(handle, &info))
        return std::nullopt;
    return Monitor{to_utf8(info.szDevice),
                   {info.rcMonitor.left, info.rcMonitor.top},
                   size_of(info.rcMonitor),
                   system_scale()};
}

// The window styles that the record asks for.
DWORD style_for(const config::WindowConfig& config) {
    // A window without decorations is a popup, which has no title bar; an overlapped window would
    // be given one even without asking.
    DWORD style = config.decorations ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU : WS_POPUP;
    if (config.resizable)
        style |= WS_THICKFRAME;
    // The maximize button also needs a resizable window, so a fixed-size one does not get it even
    // if the record allows maximizing.
    if (config.decorations && config.maximizable && config.resizable)
        style |= WS_MAXIMIZEBOX;
    if (config.decorations && config.minimizable)
        style |= WS_MINIMIZEBOX;
    return style;
}

DWORD extended_style_for(const config::WindowConfig& config) {
    DWORD style = 0;
    if (config.always_on_top)
        style |= WS_EX_TOPMOST;
    // A tool window has no taskbar button. The style also gives it a narrower title bar and keeps
    // it out of the Alt+Tab list.
    if (config.skip_taskbar)
        style |= WS_EX_TOOLWINDOW;
    return style;
}

// The outer rectangle around an inner (client) size for a window of these styles.
RECT outer_for_inner(PhysicalSize size, DWORD style, DWORD extended_style) {
    // The rectangle grows outward from the origin, so left and top can become negative and the
    // size is right - left by bottom - top. With 8-pixel borders and 31 pixels above the client
    // area, 800 by 600 becomes {-8, -31, 808, 608}, which is 816 by 639.
    RECT rect{0, 0, static_cast<LONG>(size.width), static_cast<LONG>(size.height)};
    ::AdjustWindowRectEx(&rect, style, FALSE, extended_style);
    return rect;
}

bool apps_use_dark_theme() {
    // Light is the starting value, and a failed read also counts as light, so a system without
    // this setting is reported as light.
    DWORD light = 1, size = sizeof light;
    const LSTATUS status = ::RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    return status == ERROR_SUCCESS && light == 0;
}

} // namespace

// Only stores the settings. The window itself is made by create(), and its handle is set by
// procedure() while the system is creating it.
Win32Window::Win32Window(const config::WindowConfig& config, WindowEventSink sink,
                         std::function<void()> on_destroyed)
    : label_(config.label), sink_(std::move(sink)), on_destroyed_(std::move(on_destroyed)),
      closable_(config.closable), start_maximized_(config.maximized), start_fullscreen_(config.fullscreen),
      show_on_create_(config.visible), focus_on_create_(config.focus) {}

// The web view goes first, while its parent window still exists. The stored pointer is then
// cleared, so that the messages sent by DestroyWindow do not reach an object that is being
// destroyed. For that reason neither the Destroyed event nor the destruction callback comes from
// here. After WM_DESTROY the handle is already null and there is nothing to destroy.
Win32Window::~Win32Window() {
    web_view_.reset();
    if (window_) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
}

Result<std::shared_ptr<Win32Window>>
Win32Window::create(const std::wstring& window_class, const std::wstring& web_view_class,
                    const config::WindowConfig& config, WebViewSetup setup, WebViewEvents events,
                    WindowEventSink sink, std::function<void()> on_destroyed) {
    // The object exists before its window because the system stores its address during creation.
    // The shared pointer owns it throughout, so an early return below also removes a window that
    // was already made.
    auto window = std::make_shared<Win32Window>(config, std::move(sink), std::move(on_destroyed));
    const DWORD style = style_for(config), extended_style = extended_style_for(config);
    // The record's sizes are logical pixels; the system's scale decides the physical ones.
    const double scale = system_scale();
    // The configured size is that of the client area, so it is scaled first and the frame added
    // after: 800 by 600 at 1.5 is 1200 by 900 inside, and the window is larger by its frame.
    const RECT outer = outer_for_inner({to_physical(config.width, scale), to_physical(config.height, scale)},
                                       style, extended_style);
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    // A position counts only if both coordinates are given; otherwise the system chooses. These
    // are not limited to 0 as sizes are, because a monitor to the left of or above the primary one
    // has negative coordinates.
    if (config.x && config.y) {
        x = static_cast<int>(std::lround(*config.x * scale));
        y = static_cast<int>(std::lround(*config.y * scale));
    }
    // A side that is not given is stored as 0, which WM_GETMINMAXINFO treats as no limit from the
    // record.
    if (config.min_width || config.min_height)
        window->min_size_ = {to_physical(config.min_width.value_or(0), scale),
                             to_physical(config.min_height.value_or(0), scale)};
    if (config.max_width || config.max_height)
        window->max_size_ = {to_physical(config.max_width.value_or(0), scale),
                             to_physical(config.max_height.value_or(0), scale)};
    // The style has no WS_VISIBLE, so the window stays hidden until it is shown. The last argument
    // is what procedure() receives in WM_NCCREATE.
    HWND handle =
        ::CreateWindowExW(extended_style, window_class.c_str(), to_utf16(config.title.value_or("")).c_str(),
                          style, x, y, outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                          ::GetModuleHandleW(nullptr), window.get());
    if (!handle)
        return make_error("could not create the window " + config.label);
    window->web_view_ = TRY(WebViewHost::create(handle, web_view_class, std::move(setup), std::move(events)));
    // The size is read back from the window, so the frame is included. On a monitor at x = 1920
    // that is 2560 wide, a window of 1200 goes to 1920 + 1360 / 2 = 2600. The difference is made
    // signed before it is halved, so a window 200 pixels wider than the monitor starts 100 pixels
    // to its left.
    if (config.center) {
        auto monitor = window->current_monitor();
        const auto size = window->outer_size();
        if (monitor)
            window->set_outer_position(
                {monitor->position.x + static_cast<std::int32_t>(monitor->size.width - size.width) / 2,
                 monitor->position.y + static_cast<std::int32_t>(monitor->size.height - size.height) / 2});
    }
    // Greys the Close command and with it the title bar's button. Close requests can still come by
    // other ways, such as a posted message, so WM_CLOSE checks closable_ as well.
    if (!config.closable)
        ::EnableMenuItem(::GetSystemMenu(handle, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    return window;
}

// Does nothing for a window configured as hidden, not even fullscreen. Maximized wins over the
// focus setting. Fullscreen comes last because set_fullscreen() records the place to return to,
// which should be that of the window as shown.
void Win32Window::show_as_configured() {
    if (!show_on_create_)
        return;
    ::ShowWindow(window_, start_maximized_   ? SW_SHOWMAXIMIZED
                          : focus_on_create_ ? SW_SHOW
                                             : SW_SHOWNOACTIVATE);
    if (start_fullscreen_)
        set_fullscreen(true);
}

LRESULT CALLBACK Win32Window::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The first message that carries the object's address. Messages that come before it, and those
    // after WM_DESTROY has cleared the pointer, go to the system's default handling.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    return self ? self->handle(message, wparam, lparam) : ::DefWindowProcW(window, message, wparam, lparam);
}

// Cases that return 0 have dealt with the message; those that break also let the system's default
// handling see it. The web view is tested before each use, as messages arrive while the window is
// being created and there is none yet.
LRESULT Win32Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    // A copy, because window_ is cleared in WM_DESTROY and the object may end while a message is
    // being handled.
    HWND window = window_;
    switch (message) {
    case WM_MOVE:
        if (web_view_)
            web_view_->parent_moved();
        emit(window_event::Moved{outer_position()});
        return 0;
    case WM_SIZE:
        if (web_view_) {
            // A minimised web view stops drawing; it comes back with the window.
            web_view_->set_visible(wparam != SIZE_MINIMIZED && ::IsWindowVisible(window));
            web_view_->fill_parent();
        }
        emit(window_event::Resized{inner_size()});
        return 0;
    case WM_SHOWWINDOW:
        // This message comes before the window's visibility changes, so the new state is taken
        // from wparam; IsWindowVisible would still give the old one.
        if (web_view_)
            web_view_->set_visible(wparam != FALSE && !::IsIconic(window));
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // Once there is a web view, the keyboard goes on to it, and it reports the window's focus.
        if (web_view_ && web_view_->attached()) {
            if (message == WM_SETFOCUS)
                web_view_->take_focus();
            return 0;
        }
        // Reached only while no browser is attached, such as when the environment is still
        // starting. Later the web view reports focus, and an event from here as well would
        // announce a loss each time the keyboard passes to it.
        emit(window_event::Focused{message == WM_SETFOCUS});
        return 0;
    // The system limits the outer size and the record the inner one, so the frame is added at each
    // request from the styles in force. The limits therefore stay right after the decorations
    // change.
    case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
        const auto extended_style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
        if (min_size_.width || min_size_.height) {
            const RECT outer = outer_for_inner(min_size_, style, extended_style);
            limits->ptMinTrackSize = {outer.right - outer.left, outer.bottom - outer.top};
        }
        if (max_size_.width || max_size_.height) {
            const RECT outer = outer_for_inner(max_size_, style, extended_style);
            // Each side is limited on its own: a maximum of 1200 by 0 limits the width and leaves
            // the system's limit on the height.
            if (max_size_.width)
                limits->ptMaxTrackSize.x = outer.right - outer.left;
            if (max_size_.height)
                limits->ptMaxTrackSize.y = outer.bottom - outer.top;
        }
        return 0;
    }
    case WM_DPICHANGED: {
        // The system proposes the window's new place at the new scale.
        const auto* place = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(window, nullptr, place->left, place->top, place->right - place->left,
                       place->bottom - place->top, SWP_NOZORDER | SWP_NOACTIVATE);
        // Sent after the move, so the size in the event is the new one. A density of 120 gives 120
        // / 96 = 1.25.
        emit(window_event::ScaleFactorChanged{HIWORD(wparam) / kDefaultDpi, inner_size()});
        return 0;
    }
    case WM_SETTINGCHANGE:
        // The message reports many kinds of settings, and lparam may be null, so the name is read
        // only after that test.
        if (lparam && std::wstring_view(reinterpret_cast<const wchar_t*>(lparam)) == L"ImmersiveColorSet")
            emit(window_event::ThemeChanged{theme()});
        break;
    // The state is tested when the message arrives, not when focus was requested. A window that is
    // hidden or minimized by then is left as it is.
    case kFocusRequest:
        if (is_visible() && !is_minimized())
            set_focus();
        return 0;
    case WM_CLOSE: {
        if (!closable_)
            return 0;
        // The sink gets the event by reference and may mark it as prevented before the call
        // returns; only then does the window stay open. Destroying it can end this object, so no
        // member is used afterwards.
        WindowEvent event = window_event::CloseRequested{};
        emit(event);
        if (!std::get<window_event::CloseRequested>(event).prevented())
            ::DestroyWindow(window);
        return 0;
    }
    case WM_DESTROY: {
        // The application lets go of this window when it hears of the destruction, which may end this
        // object: what runs after the event is held here, and the handle no longer leads to the object.
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        // With the handle cleared, the sink's calls on this window have no effect, and the
        // destructor does not destroy the window a second time.
        window_ = nullptr;
        // The child windows still exist during WM_DESTROY, so the web view can close while its
        // parent is there.
        if (web_view_)
            web_view_->close();
        // Both functions are taken out of the object because the sink may release the last
        // reference to it. The sink is called from the copy, as the stored one could be destroyed
        // while running. The callback comes last, so the application hears of the destruction
        // before the window count can end the program.
        auto on_destroyed = std::move(on_destroyed_);
        auto sink = sink_;
        WindowEvent event = window_event::Destroyed{};
        if (sink)
            sink(*this, event);
        if (on_destroyed)
            on_destroyed();
        return 0;
    }
    default:
        break;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

// The sink receives the caller's own event object, so what it changes there is visible after the
// call.
void Win32Window::emit(WindowEvent& event) {
    if (sink_)
        sink_(*this, event);
}

std::string Win32Window::title() const {
    if (!window_)
        return "";
    // One more for the terminator, which GetWindowTextW writes. The reported length may be larger
    // than the text, so the string is cut to the count actually copied.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window_)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(::GetWindowTextW(window_, text.data(), static_cast<int>(text.size()))));
    return to_utf8(text);
}

// This and the queries below read the live state from the system, so changes made by the user are
// seen too. Once the window is destroyed they answer false.
bool Win32Window::is_visible() const {
    return window_ && ::IsWindowVisible(window_);
}
bool Win32Window::is_minimized() const {
    return window_ && ::IsIconic(window_);
}
bool Win32Window::is_maximized() const {
    return window_ && ::IsZoomed(window_);
}
// Compares top-level windows, so it stays true while the keyboard is in the web view, a child of
// this window.
bool Win32Window::is_focused() const {
    return window_ && ::GetForegroundWindow() == window_;
}
bool Win32Window::is_decorated() const {
    // WS_CAPTION consists of two bits, one of which is the plain border. Testing for any of them
    // would take a window with only a border for a decorated one.
    return window_ && (::GetWindowLongPtrW(window_, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
}
bool Win32Window::is_resizable() const {
    return window_ && (::GetWindowLongPtrW(window_, GWL_STYLE) & WS_THICKFRAME);
}
bool Win32Window::is_maximizable() const {
    return window_ && (::GetWindowLongPtrW(window_, GWL_STYLE) & WS_MAXIMIZEBOX);
}
bool Win32Window::is_minimizable() const {
    return window_ && (::GetWindowLongPtrW(window_, GWL_STYLE) & WS_MINIMIZEBOX);
}
bool Win32Window::is_always_on_top() const {
    return window_ && (::GetWindowLongPtrW(window_, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

Theme Win32Window::theme() const {
    return apps_use_dark_theme() ? Theme::Dark : Theme::Light;
}

// Uses the window's own density, whereas the monitors' descriptions carry the system's scale.
double Win32Window::scale_factor() const {
    return dpi_scale(window_);
}

// A client rectangle starts at 0, 0, so its corner says nothing of the place on the screen;
// inner_position() gives that.
PhysicalSize Win32Window::inner_size() const {
    RECT rect{};
    if (window_)
        ::GetClientRect(window_, &rect);
    return size_of(rect);
}

PhysicalSize Win32Window::outer_size() const {
    RECT rect{};
    if (window_)
        ::GetWindowRect(window_, &rect);
    return size_of(rect);
}

PhysicalPosition Win32Window::inner_position() const {
    // The client area's own origin, turned into screen coordinates. It differs from
    // outer_position() by the frame and title bar.
    POINT corner{0, 0};
    if (window_)
        ::ClientToScreen(window_, &corner);
    return {corner.x, corner.y};
}

PhysicalPosition Win32Window::outer_position() const {
    RECT rect{};
    if (window_)
        ::GetWindowRect(window_, &rect);
    return {rect.left, rect.top};
}

std::vector<Monitor> Win32Window::available_monitors() const {
    std::vector<Monitor> monitors;
    ::EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR handle, HDC, LPRECT, LPARAM found) -> BOOL {
            if (auto monitor = describe(handle))
                reinterpret_cast<std::vector<Monitor>*>(found)->push_back(std::move(*monitor));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

std::optional<Monitor> Win32Window::current_monitor() const {
    // The nearest monitor is taken when the window lies outside all of them, so a window off the
    // screen still has one.
    return window_ ? describe(::MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST)) : std::nullopt;
}

std::optional<Monitor> Win32Window::primary_monitor() const {
    // The primary monitor's top left corner is the origin of the screen coordinates.
    return describe(::MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

PhysicalPosition Win32Window::cursor_position() const {
    POINT point{};
    ::GetCursorPos(&point);
    return {point.x, point.y};
}

// Callers make sure that there is a window. Bits to remove go first, so one named in both stays
// set. Windows keeps the old frame until SWP_FRAMECHANGED makes it work the frame out again; the
// outer size is kept, so the client area takes the difference.
void Win32Window::change_style(LONG_PTR add, LONG_PTR remove) {
    const LONG_PTR style = ::GetWindowLongPtrW(window_, GWL_STYLE);
    ::SetWindowLongPtrW(window_, GWL_STYLE, (style & ~remove) | add);
    ::SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                   SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Only the title bar, system menu and popup bits change places. The resizable border and the
// minimize and maximize bits stay as they were.
void Win32Window::set_decorations(bool decorated) {
    if (!window_ || decorated == is_decorated())
        return;
    if (decorated)
        change_style(WS_CAPTION | WS_SYSMENU, WS_POPUP);
    else
        change_style(WS_POPUP, WS_CAPTION | WS_SYSMENU);
}

void Win32Window::set_outer_position(PhysicalPosition position) {
    if (window_)
        ::SetWindowPos(window_, nullptr, position.x, position.y, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The frame is worked out from the current styles, so the same inner size gives a larger window
// with decorations than without. The top left corner stays in place.
void Win32Window::set_inner_size(PhysicalSize size) {
    if (!window_)
        return;
    const RECT outer = outer_for_inner(size, static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE)),
                                       static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_EXSTYLE)));
    ::SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::maximize() {
    if (window_)
        ::ShowWindow(window_, SW_MAXIMIZE);
}

void Win32Window::toggle_maximize() {
    if (window_)
        ::ShowWindow(window_, ::IsZoomed(window_) ? SW_RESTORE : SW_MAXIMIZE);
}

// Fullscreen: a popup window over the whole monitor; leaving it restores the style and place.
void Win32Window::set_fullscreen(bool fullscreen) {
    // A second request for fullscreen must stop here: it would record the fullscreen style and
    // place as the ones to return to.
    if (!window_ || fullscreen == fullscreen_.has_value())
        return;
    if (fullscreen) {
        // Style and place are read before anything changes, and kept only once a monitor is found.
        // Without one, the window stays as it is and does not count as fullscreen.
        Windowed windowed{::GetWindowLongPtrW(window_, GWL_STYLE), {}};
        ::GetWindowRect(window_, &windowed.place);
        auto monitor = current_monitor();
        if (!monitor)
            return;
        fullscreen_ = windowed;
        ::SetWindowLongPtrW(window_, GWL_STYLE, (windowed.style & ~(WS_CAPTION | WS_THICKFRAME)) | WS_POPUP);
        ::SetWindowPos(window_, HWND_TOP, monitor->position.x, monitor->position.y,
                       static_cast<int>(monitor->size.width), static_cast<int>(monitor->size.height),
                       SWP_FRAMECHANGED | SWP_NOACTIVATE);
    } else {
        // The test at the top guarantees a value here. It is cleared before the window changes, so
        // handlers of the resulting move and size events already find the window out of
        // fullscreen.
        const Windowed windowed = *std::exchange(fullscreen_, std::nullopt);
        ::SetWindowLongPtrW(window_, GWL_STYLE, windowed.style);
        ::SetWindowPos(window_, nullptr, windowed.place.left, windowed.place.top,
                       windowed.place.right - windowed.place.left, windowed.place.bottom - windowed.place.top,
                       SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void Win32Window::show() {
    if (window_)
        ::ShowWindow(window_, SW_SHOW);
}

void Win32Window::hide() {
    if (window_)
        ::ShowWindow(window_, SW_HIDE);
}

void Win32Window::minimize() {
    if (window_)
        ::ShowWindow(window_, SW_MINIMIZE);
}

// Bringing the window to the front and giving it the keyboard are separate steps. The second
// causes WM_SETFOCUS, from which the keyboard goes on to an attached web view.
void Win32Window::set_focus() {
    if (!window_)
        return;
    ::SetForegroundWindow(window_);
    ::SetFocus(window_);
}

void Win32Window::request_user_attention(bool wanted) {
    if (!window_)
        return;
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = window_;
    // The taskbar button flashes until the window comes to the foreground; false stops it at once.
    flash.dwFlags = wanted ? FLASHW_TRAY | FLASHW_TIMERNOFG : FLASHW_STOP;
    ::FlashWindowEx(&flash);
}

// Only posts a message, so the focus changes from the event loop after the present work is done,
// and only if the window is then visible. The argument is not used.
void Win32Window::request_focus(const std::string&) {
    if (window_)
        ::PostMessageW(window_, kFocusRequest, 0, 0);
}

// The web view's inspector opens in a window of its own, which the user closes.
void Win32Window::toggle_devtools() {
    if (web_view_)
        web_view_->open_devtools();
}

// A script given when there is no web view is dropped, not kept for later.
void Win32Window::evaluate_script(const std::string& script) {
    if (web_view_)
        web_view_->execute_script(script);
}

std::string Win32Window::url() const {
    return web_view_ ? web_view_->url() : std::string();
}

// Menus wait for the Windows menu bar: until then a menu set on the window is not shown.
void Win32Window::set_menu(std::optional<MenuEntry>, MenuActivation) {}
void Win32Window::popup_menu(MenuEntry, std::optional<PhysicalPosition>, MenuActivation) {}

} // namespace kovel::shell::win32
