/*
 * Checks how a MenuEntry tree becomes the layout that a D-Bus menu client reads. Tests build a
 * tree with `item`, pass it to dbusmenu_layout, and compare the printed text of the GVariant that
 * subtree returns. That text shows ids, properties and nesting together, so a change in any of
 * them fails the comparison.
 */
#include "services/tray/dbusmenu_layout_linux.hpp"

#include <gtest/gtest.h>

namespace kovel::services::tray {
namespace {

using shell::Accelerator;

using Kind = MenuEntry::Kind;

// Needs a non-null value, so tests for a missing subtree compare the pointer instead.
std::string printed(GVariant* value) {
    // A newly built GVariant carries a floating reference; sinking it makes `held` the owner.
    GVariantPtr held(g_variant_ref_sink(value));
    // FALSE leaves out type annotations at the top level, but GLib always annotates inside a
    // nested variant. That is why an empty child list prints as `[]` for the root and as `@av []`
    // for an item.
    GCharPtr text(g_variant_print(held.get(), FALSE));
    return text.get();
}

MenuEntry item(Kind kind, std::uint32_t key, std::string text, std::vector<MenuEntry> items = {}) {
    MenuEntry entry;
    entry.kind = kind;
    entry.key = key;
    entry.text = std::move(text);
    entry.items = std::move(items);
    return entry;
}

TEST(DbusMenuLayout, DescribesEachKindOfItemAsTheProtocolDoes) {
    MenuEntry check = item(Kind::Check, 3, "Mute");
    check.checked = true;
    MenuEntry disabled = item(Kind::Normal, 4, "Save_as");
    disabled.enabled = false;
    disabled.accelerator = Accelerator{Accelerator::Control | Accelerator::Shift, "s"};
    MenuEntry separator = item(Kind::Predefined, 5, "");
    // Properties at their default are left out: `enabled` appears only when false. In labels `&`
    // marks the mnemonic and becomes `_`, `&&` becomes a plain `&`, and a literal underscore is
    // doubled, so "Save_as" gives "Save__as".
    const std::vector<std::pair<MenuEntry, std::string>> cases = {
        {item(Kind::Menu, 1, ""), "(0, {'children-display': <'submenu'>}, [])"},
        {item(Kind::Menu, 1, "", {item(Kind::Normal, 2, "&Show && hide")}),
         "(0, {'children-display': <'submenu'>}, [<(1, {'label': <'_Show & hide'>}, @av [])>])"},
        {item(Kind::Menu, 1, "", {check}),
         "(0, {'children-display': <'submenu'>}, [<(1, {'label': <'Mute'>, 'toggle-type': <'checkmark'>, "
         "'toggle-state': <1>}, @av [])>])"},
        {item(Kind::Menu, 1, "", {disabled}),
         "(0, {'children-display': <'submenu'>}, [<(1, {'label': <'Save__as'>, 'enabled': <false>, "
         "'shortcut': <[['Control', 'Shift', 's']]>}, @av [])>])"},
        {item(Kind::Menu, 1, "", {separator}),
         "(0, {'children-display': <'submenu'>}, [<(1, {'type': <'separator'>}, @av [])>])"},
        {item(Kind::Menu, 1, "",
              {item(Kind::Submenu, 6, "&More", {item(Kind::Normal, 7, "Deep")}),
               item(Kind::Normal, 8, "Last")}),
         "(0, {'children-display': <'submenu'>}, [<(1, {'label': <'_More'>, 'children-display': "
         "<'submenu'>}, "
         "[<(2, {'label': <'Deep'>}, @av [])>])>, <(3, {'label': <'Last'>}, @av [])>])"},
    };
    // Id 0 is the root and a depth of -1 sets no limit.
    for (const auto& [menu, expected] : cases)
        EXPECT_EQ(printed(dbusmenu_layout(menu).subtree(0, -1)), expected);
}

TEST(DbusMenuLayout, NumbersItemsDepthFirstAndAnswersSubtreesToADepth) {
    // The same item in two places has an id in each, and each leads back to its key.
    const MenuEntry shared = item(Kind::Normal, 9, "Shared");
    const MenuEntry menu = item(
        Kind::Menu, 1, "", {item(Kind::Submenu, 2, "A", {shared}), item(Kind::Submenu, 3, "B", {shared})});
    const DbusMenuLayout layout = dbusmenu_layout(menu);
    ASSERT_EQ(layout.items.size(), 5u);
    std::vector<std::uint32_t> keys;
    for (const auto& entry : layout.items)
        keys.push_back(entry.key);
    // An id is the position in this list: 0 is the menu, 1 is A, 2 its Shared, 3 is B and 4 its
    // Shared.
    EXPECT_EQ(keys, (std::vector<std::uint32_t>{1, 2, 9, 3, 9}));

    EXPECT_EQ(
        printed(layout.subtree(3, -1)),
        "(3, {'label': <'B'>, 'children-display': <'submenu'>}, [<(4, {'label': <'Shared'>}, @av [])>])");
    // At depth 1 the submenus come without their items but keep 'children-display', which tells
    // the client that there is more to ask for.
    EXPECT_EQ(
        printed(layout.subtree(0, 1)),
        "(0, {'children-display': <'submenu'>}, [<(1, {'label': <'A'>, 'children-display': <'submenu'>}, "
        "@av [])>, <(3, {'label': <'B'>, 'children-display': <'submenu'>}, @av [])>])");
    // Five items have ids 0 to 4, so 5 is the first id past the end.
    EXPECT_EQ(layout.subtree(5, -1), nullptr);
    EXPECT_EQ(layout.subtree(-1, -1), nullptr);
}

} // namespace
} // namespace kovel::services::tray
