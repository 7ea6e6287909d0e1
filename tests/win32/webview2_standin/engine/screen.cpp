/*
 * Shows a page's frames in a child window and passes that window's mouse, keyboard and focus
 * messages back to the page. An encoded image enters through show_frame, is decoded into pixels_
 * and reaches the screen at the next WM_PAINT. Input runs the other way, from procedure through
 * handle to mouse or key, and leaves as DevTools commands through Page::send_input. The window's
 * user data ties window to object from WM_NCCREATE until the destructor clears it. The page is
 * held as a plain pointer and called without a null check, so it must stay alive as long as the
 * screen's window.
 */
#include "engine/screen.hpp"

#include "engine/page.hpp"
#include "runtime.hpp"

#include <cwctype>
#include <shlwapi.h>
#include <string>
#include <wincodec.h>

// The linker defines this symbol at the start of the module that holds this code, so its address
// is that module's handle, in a DLL as well as in a program.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace kovel::standin::engine {
namespace {

constexpr wchar_t kClass[] = L"KovelStandInWebView";

// The DevTools modifier bits: Alt 1, Ctrl 2, Meta 4, Shift 8.
int modifiers() {
    // GetKeyState is negative while a key is down, as of the message being handled, so the bits
    // fit the event they are sent with. Ctrl with Shift gives 2 | 8 = 10.
    int bits = 0;
    if (::GetKeyState(VK_MENU) < 0)
        bits |= 1;
    if (::GetKeyState(VK_CONTROL) < 0)
        bits |= 2;
    if (::GetKeyState(VK_LWIN) < 0 || ::GetKeyState(VK_RWIN) < 0)
        bits |= 4;
    if (::GetKeyState(VK_SHIFT) < 0)
        bits |= 8;
    return bits;
}

// A key without a character, as the DOM names its `key` and `code`.
struct NamedKey {
    UINT virtual_key;
    const char* key;
    const char* code;
};
// Window messages carry the side-neutral codes for Shift, Ctrl and Alt, so either side is reported
// as the left one.
constexpr NamedKey kNamedKeys[] = {
    {VK_RETURN, "Enter", "Enter"},
    {VK_ESCAPE, "Escape", "Escape"},
    {VK_TAB, "Tab", "Tab"},
    {VK_BACK, "Backspace", "Backspace"},
    {VK_DELETE, "Delete", "Delete"},
    {VK_LEFT, "ArrowLeft", "ArrowLeft"},
    {VK_RIGHT, "ArrowRight", "ArrowRight"},
    {VK_UP, "ArrowUp", "ArrowUp"},
    {VK_DOWN, "ArrowDown", "ArrowDown"},
    {VK_HOME, "Home", "Home"},
    {VK_END, "End", "End"},
    {VK_PRIOR, "PageUp", "PageUp"},
    {VK_NEXT, "PageDown", "PageDown"},
    {VK_SHIFT, "Shift", "ShiftLeft"},
    {VK_CONTROL, "Control", "ControlLeft"},
    {VK_MENU, "Alt", "AltLeft"},
    {VK_INSERT, "Insert", "Insert"},
};

// Letters and digits have virtual keys equal to their ASCII capitals and digits, so the cast is
// enough: 'A' gives "KeyA" and '7' gives "Digit7". A key found nowhere here, such as punctuation,
// gives an empty string.
std::string code_of(UINT virtual_key) {
    if (virtual_key >= 'A' && virtual_key <= 'Z')
        return std::string("Key") + static_cast<char>(virtual_key);
    if (virtual_key >= '0' && virtual_key <= '9')
        return std::string("Digit") + static_cast<char>(virtual_key);
    if (virtual_key >= VK_F1 && virtual_key <= VK_F24)
        return "F" + std::to_string(virtual_key - VK_F1 + 1);
    if (virtual_key == VK_SPACE)
        return "Space";
    for (const auto& named : kNamedKeys)
        if (named.virtual_key == virtual_key)
            return named.code;
    return {};
}

// The character a key makes with the keyboard's state now, if any.
std::wstring character_of(UINT virtual_key, LPARAM lparam) {
    BYTE state[256] = {};
    if (!::GetKeyboardState(state))
        return {};
    // With Ctrl held the key names its letter, as a browser's `key` does, not a control character.
    state[VK_CONTROL] = state[VK_LCONTROL] = state[VK_RCONTROL] = 0;
    wchar_t text[4] = {};
    // Bits 16 to 23 of lparam hold the scan code.
    const int written = ::ToUnicode(virtual_key, static_cast<UINT>((lparam >> 16) & 0xFF), state, text, 4, 0);
    // Only a single printable character counts. A dead key, a key without a translation and the
    // control characters of Enter or Escape all give an empty string, and key() then relies on its
    // names.
    return written == 1 && std::iswprint(text[0]) ? std::wstring(text, 1) : std::wstring();
}

IWICImagingFactory* imaging() {
    // Made on the first call and kept for the life of the process. The initializer runs once, so a
    // failure is kept too, as null; COM must be ready on the thread before the first frame.
    static IWICImagingFactory* factory = [] {
        IWICImagingFactory* made = nullptr;
        ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                           reinterpret_cast<void**>(&made));
        return made;
    }();
    return factory;
}

} // namespace

Screen::Screen(HWND parent, Page* page) : page_(page) {
    const auto instance = reinterpret_cast<HINSTANCE>(&__ImageBase);
    WNDCLASSW window_class{};
    // Screens in the same module share one window class, so only the first registers it.
    if (!::GetClassInfoW(instance, kClass, &window_class)) {
        window_class.lpfnWndProc = &Screen::procedure;
        window_class.hInstance = instance;
        window_class.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // the arrow
        window_class.lpszClassName = kClass;
        ::RegisterClassW(&window_class);
    }
    // The last argument comes back in WM_NCCREATE, where procedure links the window to this
    // object. The window has no size until place() gives it one.
    window_ =
        ::CreateWindowExW(0, kClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, nullptr, instance, this);
}

Screen::~Screen() {
    // DestroyWindow sends its messages before it returns. With the link cleared first they go to
    // the default procedure and cannot reach this object or its page during destruction.
    if (window_) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
}

void Screen::show_frame(const std::vector<std::uint8_t>& image) {
    IWICImagingFactory* factory = imaging();
    IStream* stream = ::SHCreateMemStream(image.data(), static_cast<UINT>(image.size()));
    if (!factory || !stream)
        return;
    // These start as null so that the releases at the end touch only what the chain below managed
    // to create before a step failed.
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    UINT width = 0, height = 0;
    if (SUCCEEDED(factory->lpVtbl->CreateDecoderFromStream(factory, stream, nullptr,
                                                           WICDecodeMetadataCacheOnLoad, &decoder)) &&
        SUCCEEDED(decoder->lpVtbl->GetFrame(decoder, 0, &frame)) &&
        SUCCEEDED(factory->lpVtbl->CreateFormatConverter(factory, &converter)) &&
        SUCCEEDED(converter->lpVtbl->Initialize(converter, reinterpret_cast<IWICBitmapSource*>(frame),
                                                GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                                nullptr, 0.0, WICBitmapPaletteTypeCustom)) &&
        SUCCEEDED(converter->lpVtbl->GetSize(converter, &width, &height))) {
        // Four bytes a pixel and no padding between rows, the layout that paint() hands to GDI:
        // 800 by 600 has rows of 3200 bytes and 1,920,000 bytes in all.
        std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        if (SUCCEEDED(converter->lpVtbl->CopyPixels(converter, nullptr, width * 4,
                                                    static_cast<UINT>(pixels.size()), pixels.data()))) {
            // Tested before the move below fills pixels_, so the first frame is recorded once. A
            // frame that fails to decode leaves the previous one on show.
            if (pixels_.empty())
                record(TranscriptLine("first-frame").with("width", width).with("height", height));
            pixels_ = std::move(pixels);
            frame_width_ = static_cast<int>(width);
            frame_height_ = static_cast<int>(height);
            ::InvalidateRect(window_, nullptr, FALSE);
        }
    } else {
        record(TranscriptLine("frame-undecodable").with("bytes", static_cast<std::int64_t>(image.size())));
    }
    if (converter)
        converter->lpVtbl->Release(converter);
    if (frame)
        frame->lpVtbl->Release(frame);
    if (decoder)
        decoder->lpVtbl->Release(decoder);
    stream->lpVtbl->Release(stream);
}

// The bounds are edges in the parent's client coordinates, while MoveWindow wants a size: left 100
// and right 500 make a width of 400.
void Screen::place(RECT bounds) {
    ::MoveWindow(window_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                 TRUE);
}

// SW_SHOWNA shows the window without activating it, so becoming visible does not take the focus.
void Screen::show(bool visible) {
    ::ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE);
}

void Screen::set_parent(HWND parent) {
    ::SetParent(window_, parent);
}

// The page hears of this through WM_SETFOCUS, the same way as when a click brings the focus.
void Screen::focus() {
    ::SetFocus(window_);
}

bool Screen::focused() const {
    return ::GetFocus() == window_;
}

LRESULT CALLBACK Screen::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* created = static_cast<Screen*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        created->window_ = window; // the messages of its creation come before CreateWindowExW returns
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    // Messages that come before WM_NCCREATE or after the destructor has cleared the link find null
    // here and get the default handling.
    auto* self = reinterpret_cast<Screen*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    return self ? self->handle(message, wparam, lparam) : ::DefWindowProcW(window, message, wparam, lparam);
}

void Screen::paint() {
    // BeginPaint also marks the window as painted; without it Windows would keep sending WM_PAINT.
    PAINTSTRUCT painting{};
    HDC dc = ::BeginPaint(window_, &painting);
    RECT area{};
    ::GetClientRect(window_, &area);
    if (pixels_.empty()) {
        ::FillRect(dc, &area, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    } else {
        // The frame is stretched over the whole client area, so one made for another size still
        // fills the window until the next arrives.
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = frame_width_;
        info.bmiHeader.biHeight = -frame_height_; // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        ::StretchDIBits(dc, 0, 0, area.right, area.bottom, 0, 0, frame_width_, frame_height_, pixels_.data(),
                        &info, DIB_RGB_COLORS, SRCCOPY);
    }
    ::EndPaint(window_, &painting);
}

// The coordinates are signed, since a captured mouse can be left of or above the window: a low
// word of 0xFFFB must become -5, not 65531.
void Screen::mouse(const char* type, LPARAM lparam, const char* button, int clicks) {
    page_->send_input("Input.dispatchMouseEvent", {{"type", type},
                                                   {"x", static_cast<short>(LOWORD(lparam))},
                                                   {"y", static_cast<short>(HIWORD(lparam))},
                                                   {"button", button},
                                                   {"clickCount", clicks},
                                                   {"modifiers", modifiers()}});
}

void Screen::key(UINT message, WPARAM wparam, LPARAM lparam) {
    const auto virtual_key = static_cast<UINT>(wparam);
    const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    const int held = modifiers();
    // Bit 30 of lparam says the key was already down. It is set on every key up as well, hence the
    // check of `down` for autoRepeat.
    Json event{{"windowsVirtualKeyCode", virtual_key},
               {"nativeVirtualKeyCode", virtual_key},
               {"code", code_of(virtual_key)},
               {"modifiers", held},
               {"autoRepeat", down && (lparam & (1 << 30)) != 0}};
    const std::wstring character = character_of(virtual_key, lparam);
    std::string name = utf8(character);
    // The table wins over the character, and function keys, which have neither, are named after
    // it.
    for (const auto& named : kNamedKeys)
        if (named.virtual_key == virtual_key)
            name = named.key;
    if (name.empty() && virtual_key >= VK_F1 && virtual_key <= VK_F24)
        name = "F" + std::to_string(virtual_key - VK_F1 + 1);
    event["key"] = name;
    // A key that types (no Ctrl or Alt held) goes with its text; any other is a raw key down.
    const bool types = !character.empty() && (held & 3) == 0;
    // Shift+A holds 8, and 8 & 3 is 0, so "A" goes as text with keyDown. Ctrl+A holds 2, so it
    // goes as rawKeyDown with the key "a" and no text.
    if (types && down) {
        event["text"] = name;
        event["unmodifiedText"] = name;
    }
    event["type"] = !down ? "keyUp" : types ? "keyDown" : "rawKeyDown";
    // The runtime's reload keys are the stand-in's to handle, so that the reload raises NavigationStarting
    // whatever the document: sent on, the engine would reload by itself, past the host, a document that did
    // not come from the network. The page does not see them.
    if (virtual_key == VK_F5 || (virtual_key == 'R' && held == 2)) {
        // The release is swallowed as well but does not reload again. As `held` must be exactly 2,
        // Ctrl+Shift+R (10) still goes to the page, while F5 matches with any modifiers.
        if (down)
            page_->reload_by_key();
        return;
    }
    page_->send_input("Input.dispatchKeyEvent", std::move(event));
}

LRESULT Screen::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        // paint() covers the whole client area, so erasing first would only add flicker.
        return 1;
    // A click does not give a child window the focus by itself, so it is taken here, before the
    // button message arrives.
    case WM_MOUSEACTIVATE:
        ::SetFocus(window_);
        return MA_ACTIVATE;
    case WM_MOUSEMOVE:
        // Moves carry the button held down, so the page can tell a drag from a plain move.
        mouse("mouseMoved", lparam, pressed_, 0);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        // The capture set below keeps moves and the release coming here when the mouse leaves the
        // window during a drag.
        pressed_ = message == WM_LBUTTONDOWN ? "left" : message == WM_RBUTTONDOWN ? "right" : "middle";
        ::SetCapture(window_);
        mouse("mousePressed", lparam, pressed_, 1);
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        mouse("mouseReleased", lparam,
              message == WM_LBUTTONUP   ? "left"
              : message == WM_RBUTTONUP ? "right"
                                        : "middle",
              1);
        pressed_ = "none";
        ::ReleaseCapture();
        return 0;
    case WM_MOUSEWHEEL: {
        // Wheel messages give screen coordinates, unlike the other mouse messages, so they are
        // converted to the window's own.
        POINT at{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
        ::ScreenToClient(window_, &at);
        // Windows counts a turn away from the user as positive, while a positive deltaY scrolls
        // down, hence the sign change: one notch up, 120, is sent as -120.
        page_->send_input("Input.dispatchMouseEvent", {{"type", "mouseWheel"},
                                                       {"x", at.x},
                                                       {"y", at.y},
                                                       {"deltaX", 0},
                                                       {"deltaY", -GET_WHEEL_DELTA_WPARAM(wparam)},
                                                       {"modifiers", modifiers()}});
        return 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
        key(message, wparam, lparam);
        return 0;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        key(message, wparam, lparam);
        return ::DefWindowProcW(window_, message, wparam, lparam); // Alt+F4 still closes the window

    case WM_CHAR:
    case WM_SYSCHAR:
        return 0; // the text went with the key
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        page_->focus_changed(message == WM_SETFOCUS);
        return 0;
    default:
        return ::DefWindowProcW(window_, message, wparam, lparam);
    }
}

} // namespace kovel::standin::engine
