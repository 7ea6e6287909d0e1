#pragma once

// The web view's window as the runtime makes it inside the host's: a child window that shows the page's
// frames, at the web view's bounds, and sends its mouse, wheel and keys to the page.

#include <cstdint>
#include <vector>
#include <windows.h>

namespace kovel::standin::engine {

class Page;

class Screen {
public:
    Screen(HWND parent, Page* page);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // A frame of the page as the engine encoded it (JPEG or PNG).
    void show_frame(const std::vector<std::uint8_t>& image);
    void place(RECT bounds);
    void show(bool visible);
    void set_parent(HWND parent);
    void focus();
    bool focused() const;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void paint();
    void mouse(const char* type, LPARAM lparam, const char* button, int clicks);
    void key(UINT message, WPARAM wparam, LPARAM lparam);

    HWND window_ = nullptr;
    Page* page_;
    std::vector<std::uint8_t> pixels_; // the last frame, 32-bit BGRA, top row first
    int frame_width_ = 0, frame_height_ = 0;
    const char* pressed_ = "none";
};

} // namespace kovel::standin::engine
