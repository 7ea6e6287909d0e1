/*
 * Turns a menu tree into the numbered items and property sets that a com.canonical.dbusmenu client
 * asks for. dbusmenu_layout walks the MenuEntry tree once and stores a flat list in which an
 * item's index is its id; subtree later builds the nested reply from that list, without going back
 * to the MenuEntry. Labels, shortcuts and icons are converted during the walk. The helpers return
 * floating GVariants, which the builder or tuple they are put into takes over; the property sets
 * kept in the list are sunk instead.
 */
#include "services/tray/dbusmenu_layout_linux.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <string>

namespace kovel::services::tray {
namespace {

using shell::Accelerator;
using shell::PredefinedItem;

using Kind = MenuEntry::Kind;

// "&File" is "_File" here; "&&" is "&"; a plain "_" is "__".
std::string dbusmenu_label(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone & at the very end has nothing to mark and is copied as it is. In "&_x" the &
        // gives "_" and the underscore after it "__", so the result is "___x".
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            out += text[i] == '&' ? "&" : "_";
            if (text[i] == '&')
                continue;
        }
        out += text[i] == '_' ? std::string("__") : std::string(1, text[i]);
    }
    return out;
}

// The protocol wants a list of key combinations, each a list of strings: Control and Shift with
// the key "S" give [["Control", "Shift", "S"]]. The key comes last.
GVariant* shortcut(const Accelerator& accelerator) {
    GVariantBuilder keys;
    g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
    static constexpr std::pair<unsigned, const char*> kModifiers[] = {{Accelerator::Control, "Control"},
                                                                      {Accelerator::Alt, "Alt"},
                                                                      {Accelerator::Shift, "Shift"},
                                                                      {Accelerator::Super, "Super"}};
    for (const auto& [bit, name] : kModifiers)
        if ((accelerator.modifiers & bit) != 0)
            g_variant_builder_add(&keys, "s", name);
    g_variant_builder_add(&keys, "s", accelerator.key.c_str());
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("aas"));
    g_variant_builder_add_value(&list, g_variant_builder_end(&keys));
    return g_variant_builder_end(&list);
}

// The icon as PNG bytes, or null when it cannot be encoded.
GVariant* png(const MenuIcon& icon) {
    // The pixbuf reads width * 4 bytes for each row straight from the vector, so a shorter one
    // would be read past its end. A 16 by 16 icon needs exactly 1024 bytes.
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4)
        return nullptr;
    // The pixbuf borrows the pixels and has no function to free them, so it must not outlive the
    // icon; it goes at the end of this function.
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
        icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
    gchar* buffer = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr))
        return nullptr;
    // The variant takes over the buffer and frees it with g_free when its last reference goes.
    return g_variant_new_from_data(G_VARIANT_TYPE("ay"), buffer, size, TRUE, g_free, buffer);
}

GVariant* properties(const MenuEntry& entry) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    auto add = [&props](const char* name, GVariant* value) {
        g_variant_builder_add(&props, "{sv}", name, value);
    };
    const bool separator = entry.kind == Kind::Predefined && entry.predefined == PredefinedItem::Separator;
    // A separator carries its type alone, so the label, state and icon below are skipped.
    if (separator) {
        add("type", g_variant_new_string("separator"));
        return g_variant_builder_end(&props);
    }
    if (entry.kind != Kind::Menu && !entry.text.empty())
        add("label", g_variant_new_string(dbusmenu_label(entry.text).c_str()));
    if (!entry.enabled)
        add("enabled", g_variant_new_boolean(FALSE));
    if (entry.kind == Kind::Check) {
        add("toggle-type", g_variant_new_string("checkmark"));
        add("toggle-state", g_variant_new_int32(entry.checked ? 1 : 0));
    }
    if (entry.kind == Kind::Menu || entry.kind == Kind::Submenu)
        add("children-display", g_variant_new_string("submenu"));
    if (entry.accelerator)
        add("shortcut", shortcut(*entry.accelerator));
    if (entry.icon)
        if (GVariant* bytes = png(*entry.icon))
            add("icon-data", bytes);
    return g_variant_builder_end(&props);
}

std::int32_t add_item(DbusMenuLayout& layout, const MenuEntry& entry) {
    const auto id = static_cast<std::int32_t>(layout.items.size());
    // The recursion below appends to items and may move them, so the children are gathered in a
    // local list and the item is found again by its index. For a menu with A (holding B) and C the
    // ids are 0, 1, 2 and 3, and the children of 0 are 1 and 3.
    layout.items.push_back({entry.key, GVariantPtr(g_variant_ref_sink(properties(entry))), {}});
    std::vector<std::int32_t> children;
    for (const auto& item : entry.items)
        children.push_back(add_item(layout, item));
    layout.items[static_cast<std::size_t>(id)].children = std::move(children);
    return id;
}

} // namespace

DbusMenuLayout dbusmenu_layout(const MenuEntry& menu) {
    DbusMenuLayout layout;
    add_item(layout, menu);
    return layout;
}

GVariant* DbusMenuLayout::subtree(std::int32_t id, std::int32_t depth) const {
    if (!has(id))
        return nullptr;
    const Item& item = items[static_cast<std::size_t>(id)];
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // A depth of 1 lists the children with empty lists of their own; a negative depth is passed on
    // unchanged and so reaches the leaves.
    if (depth != 0)
        for (std::int32_t child : item.children)
            g_variant_builder_add(&children, "v", subtree(child, depth < 0 ? depth : depth - 1));
    return g_variant_new("(i@a{sv}av)", id, item.properties.get(), &children);
}

} // namespace kovel::services::tray
