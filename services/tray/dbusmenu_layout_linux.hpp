#pragma once

#include "platform/linux/glib_ptr.hpp"
#include "shell/menu.hpp"

#include <cstdint>
#include <vector>

namespace kovel::services::tray {

using shell::MenuEntry;
using shell::MenuIcon;

// A menu as com.canonical.dbusmenu describes it. Items are numbered in order, depth first, the menu
// itself 0: an item that appears in several places has an id in each.
struct DbusMenuLayout {
    struct Item {
        std::uint32_t key = 0;  // the MenuEntry's key
        GVariantPtr properties; // a{sv}, only those that differ from the protocol's defaults
        std::vector<std::int32_t> children;
    };
    std::vector<Item> items;

    // (ia{sv}av): the item `id` with `depth` levels of its children (-1: all), as GetLayout answers.
    // Null when there is no such item.
    GVariant* subtree(std::int32_t id, std::int32_t depth) const;
    bool has(std::int32_t id) const { return id >= 0 && static_cast<std::size_t>(id) < items.size(); }
};

// The layout of `menu`. Mnemonics become "_" (a plain "_" is doubled), check items checkmarks,
// predefined separators separators, accelerators shortcuts and icons PNG "icon-data".
DbusMenuLayout dbusmenu_layout(const MenuEntry& menu);

} // namespace kovel::services::tray
