#pragma once

#include "common/result.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace kovel::services::window_state {

// Which aspects of a window are restored, followed or saved.
using StateFlags = std::uint32_t;
namespace flag {
inline constexpr StateFlags kSize = 1 << 0;        // width, height
inline constexpr StateFlags kPosition = 1 << 1;    // x, y, prev_x, prev_y
inline constexpr StateFlags kMaximized = 1 << 2;   // maximized
inline constexpr StateFlags kVisible = 1 << 3;     // visible
inline constexpr StateFlags kDecorations = 1 << 4; // decorated
inline constexpr StateFlags kFullscreen = 1 << 5;  // fullscreen
inline constexpr StateFlags kAll = 63;
} // namespace flag

// Flags as page script passes them: a bit beyond the six known ones is refused.
inline Result<StateFlags> checked_flags(std::uint32_t bits) {
    if (bits & ~flag::kAll)
        return make_error("Invalid state flags bits: " + std::to_string(bits));
    return StateFlags{bits};
}

// What is remembered of one window. Sizes and positions are physical pixels; the position is the outer
// (frame) corner in virtual-screen coordinates, the size the inner (client-area) size.
struct WindowState {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    // The position before the latest move: where a maximised window returns to.
    std::int32_t prev_x = 0;
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    // A state equal to the default in every member counts as nothing saved.
    bool is_default() const { return *this == WindowState{}; }
    bool operator==(const WindowState&) const = default;
};

// Window states by window label.
using WindowStates = std::map<std::string, WindowState, std::less<>>;

} // namespace kovel::services::window_state
