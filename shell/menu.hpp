#pragma once

#include "common/result.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovel::shell {

// A key combination that activates a menu item while its window has the focus.
struct Accelerator {
    enum Modifier : unsigned { Shift = 1, Control = 2, Alt = 4, Super = 8 };
    unsigned modifiers = 0;
    // The key by its X keysym name ("s", "F5", "Page_Up", "comma"), which GDK reads directly.
    std::string key;
    bool operator==(const Accelerator&) const = default;
};

// Reads "CmdOrCtrl+Shift+S": modifiers and one key joined by "+", in any letter case. "Cmd", "Command",
// "Super" and "Meta" name the Super key; "CmdOrCtrl" is Control away from macOS.
Result<Accelerator> parse_accelerator(std::string_view text);

// The items a desktop menu has whose action the platform performs itself.
enum class PredefinedItem {
    Copy,
    Cut,
    Paste,
    SelectAll,
    Undo,
    Redo,
    Separator,
    CloseWindow,
    Minimize,
    Maximize,
    Fullscreen,
    Quit,
    About,
};

// The page's name of a predefined item ("copy", "select_all", "close_window"…).
Result<PredefinedItem> predefined_item_named(std::string_view name);
// The label and accelerator the item has unless the page gives others.
std::string_view predefined_item_text(PredefinedItem item);
std::optional<Accelerator> predefined_item_accelerator(PredefinedItem item);

// An icon's pixels: RGBA8, row by row.
struct MenuIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// A menu as the platform shows it: a copy taken when it is shown, so that the page may change its items
// meanwhile. `key` leads back to the item when the user activates it.
struct MenuEntry {
    enum class Kind { Menu, Submenu, Normal, Check, Icon, Predefined };
    Kind kind = Kind::Normal;
    std::uint32_t key = 0;
    std::string text; // with "&" before the mnemonic; "&&" is a plain "&"
    bool enabled = true;
    bool checked = false;
    std::optional<Accelerator> accelerator;
    std::shared_ptr<const MenuIcon> icon;
    PredefinedItem predefined = PredefinedItem::Separator;
    std::vector<MenuEntry> items;
};

// Called on the UI thread with the key of the item the user activated.
using MenuActivation = std::function<void(std::uint32_t key)>;

// A menu that page script holds, shown outside a window's menu bar (by the tray): a fresh copy each time
// it is drawn, so that the page may change its items meanwhile, and what activating an item does. Both
// are called on the UI thread.
struct LiveMenu {
    std::function<MenuEntry()> copy;
    MenuActivation activate;
};

} // namespace kovel::shell
