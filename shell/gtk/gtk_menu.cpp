/*
 * Turns the shell's menu descriptions into GTK 3 menus for one window: a bar, and at most one
 * popup at a time. Setting either first drops the previous one, then walks the entries
 * recursively, making a widget for each and connecting the clickable ones to a heap-held record.
 * When GTK activates an item, a predefined action is carried out first, and then the entry's key
 * goes to the callback that the whole menu shares. The window must outlive this object's cleanup,
 * which takes the accelerators off it.
 */
#include "shell/gtk/gtk_menu.hpp"

#include "platform/linux/glib_ptr.hpp"

namespace kovel::shell::gtk {
namespace {

// "&File" becomes "_File": pages mark mnemonics with "&" ("&&" is a plain "&"), GTK with "_".
std::string gtk_mnemonic(const std::string& text) {
    // Underscores are doubled so that GTK draws them instead of reading them as mnemonics:
    // "&Save_as" gives "_Save__as", and "A && B" gives "A & B". A "&" at the very end has nothing
    // to mark and stays as it is.
    std::string out;
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_')
            out += "__";
        else if (text[i] == '&' && i + 1 < text.size())
            out += text[++i] == '&' ? "&" : std::string("_") + text[i];
        else
            out += text[i];
    }
    return out;
}

GdkModifierType gdk_modifiers(unsigned modifiers) {
    unsigned mask = 0;
    if (modifiers & Accelerator::Shift)
        mask |= GDK_SHIFT_MASK;
    if (modifiers & Accelerator::Control)
        mask |= GDK_CONTROL_MASK;
    if (modifiers & Accelerator::Alt)
        mask |= GDK_MOD1_MASK;
    if (modifiers & Accelerator::Super)
        mask |= GDK_SUPER_MASK;
    return GdkModifierType(mask);
}

GtkWidget* icon_image(const MenuIcon& icon) {
    auto pixbuf = adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                       static_cast<int>(icon.height)));
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    // GdkPixbuf may pad its rows, so they are copied one at a time: the page's rows are width × 4
    // bytes long, the pixbuf's lie `stride` bytes apart. `icon.rgba` must hold at least width ×
    // height × 4 bytes.
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf.get()));
    for (std::size_t row = 0; row < icon.height; ++row)
        std::copy_n(icon.rgba.data() + row * icon.width * 4, icon.width * 4, pixels + row * stride);
    // Menu icons are drawn at the menu's icon size, whatever the page's picture measures.
    int size = 16;
    gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &size, nullptr);
    auto scaled = adopt(gdk_pixbuf_scale_simple(pixbuf.get(), size, size, GDK_INTERP_BILINEAR));
    return gtk_image_new_from_pixbuf(scaled.get());
}

bool window_state_has(GtkWindow* window, GdkWindowState state) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk && (gdk_window_get_state(gdk) & state);
}

} // namespace

// What one item's "activate" signal carries.
struct WindowMenus::Activation {
    WindowMenus* menus;
    // Shared by the items of one menu tree, so the callback lives until the last of them is gone.
    std::shared_ptr<MenuActivation> report;
    std::uint32_t key;
    std::optional<PredefinedItem> predefined;
};

WindowMenus::WindowMenus(GtkWindow* window, GtkBox* box, WebKitWebView* webview)
    : window_(window), box_(box), webview_(webview) {}

WindowMenus::~WindowMenus() {
    drop_menu_bar();
    drop_popup();
}

void WindowMenus::set_menu_bar(std::optional<MenuEntry> menu, MenuActivation on_activate) {
    drop_menu_bar();
    if (!menu)
        return;
    accelerators_ = gtk_accel_group_new();
    gtk_window_add_accel_group(window_, accelerators_);
    bar_ = gtk_menu_bar_new();
    g_object_add_weak_pointer(G_OBJECT(bar_), reinterpret_cast<gpointer*>(&bar_));
    fill(GTK_MENU_SHELL(bar_), *menu, accelerators_,
         std::make_shared<MenuActivation>(std::move(on_activate)));
    gtk_box_pack_start(box_, bar_, FALSE, FALSE, 0);
    gtk_box_reorder_child(box_, bar_, 0);
    gtk_widget_show_all(bar_);
}

void WindowMenus::popup(const MenuEntry& menu, std::optional<PhysicalPosition> position,
                        MenuActivation on_activate) {
    drop_popup();
    popup_ = gtk_menu_new();
    g_object_add_weak_pointer(G_OBJECT(popup_), reinterpret_cast<gpointer*>(&popup_));
    // Accelerators are shown but not bound: they work through the menu bar only.
    fill(GTK_MENU_SHELL(popup_), menu, nullptr, std::make_shared<MenuActivation>(std::move(on_activate)));
    gtk_menu_attach_to_widget(GTK_MENU(popup_), GTK_WIDGET(window_), nullptr);
    gtk_widget_show_all(popup_);
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(webview_));
    // The position counts from the web view's top left corner, and the menu's own top left corner
    // is put there. Without a position, or before the web view has a surface, the menu opens at
    // the pointer.
    if (position && surface) {
        const GdkRectangle at{position->x, position->y, 1, 1};
        gtk_menu_popup_at_rect(GTK_MENU(popup_), surface, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                               nullptr);
    } else {
        gtk_menu_popup_at_pointer(GTK_MENU(popup_), nullptr);
    }
}

void WindowMenus::fill(GtkMenuShell* shell, const MenuEntry& menu, GtkAccelGroup* accelerators,
                       const std::shared_ptr<MenuActivation>& on_activate) {
    for (const auto& entry : menu.items)
        gtk_menu_shell_append(shell, build_item(entry, accelerators, on_activate));
}

GtkWidget* WindowMenus::build_item(const MenuEntry& entry, GtkAccelGroup* accelerators,
                                   const std::shared_ptr<MenuActivation>& on_activate) {
    using Kind = MenuEntry::Kind;
    if (entry.kind == Kind::Predefined && entry.predefined == PredefinedItem::Separator)
        return gtk_separator_menu_item_new();
    const std::string text = gtk_mnemonic(entry.text);
    GtkWidget* item = nullptr;
    if (entry.kind == Kind::Check) {
        item = gtk_check_menu_item_new_with_mnemonic(text.c_str());
        // Set before the handler is connected below: changing the mark emits "activate", which
        // would otherwise report a click the user never made.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
    } else if (entry.kind == Kind::Icon && entry.icon) {
        // An icon before the label, as GTK 3 menus draw one.
        item = gtk_menu_item_new();
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        GtkWidget* label = gtk_accel_label_new(text.c_str());
        gtk_label_set_use_underline(GTK_LABEL(label), TRUE);
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        // The label finds the item's accelerator through this link and draws the key beside the
        // text; a plain menu item sets that up by itself.
        gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
        gtk_box_pack_start(GTK_BOX(row), icon_image(*entry.icon), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(item), row);
    } else {
        item = gtk_menu_item_new_with_mnemonic(text.c_str());
    }
    gtk_widget_set_sensitive(item, entry.enabled);

    if (entry.kind == Kind::Submenu) {
        GtkWidget* submenu = gtk_menu_new();
        if (accelerators)
            gtk_menu_set_accel_group(GTK_MENU(submenu), accelerators);
        // Every level uses the same accelerator group and callback. The submenu's own item returns
        // without a handler, so opening it reports nothing.
        fill(GTK_MENU_SHELL(submenu), entry, accelerators, on_activate);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
        return item;
    }
    if (entry.accelerator) {
        const guint key = gdk_keyval_from_name(entry.accelerator->key.c_str());
        const GdkModifierType modifiers = gdk_modifiers(entry.accelerator->modifiers);
        // An unknown key name gives VoidSymbol, and the item is then left without an accelerator.
        if (key != GDK_KEY_VoidSymbol) {
            // With a group the key is bound, and GTK shows it by itself. Without one, as in
            // popups, it is only written into the label.
            if (accelerators)
                gtk_widget_add_accelerator(item, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
            else if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(item)); GTK_IS_ACCEL_LABEL(label))
                gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
        }
    }
    // Owned by the signal connection: the deleter below runs when the item is destroyed or the
    // handler disconnected, so nothing else may free it.
    auto* activation = new Activation{this, on_activate, entry.key, std::nullopt};
    if (entry.kind == Kind::Predefined)
        activation->predefined = entry.predefined;
    g_signal_connect_data(
        item, "activate", G_CALLBACK(on_item_activate), activation,
        [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags(0));
    return item;
}

void WindowMenus::on_item_activate(GtkMenuItem*, gpointer data) {
    const auto* activation = static_cast<const Activation*>(data);
    if (activation->predefined)
        activation->menus->perform(*activation->predefined);
    // Copied first: reporting may replace the menus, and this item with them.
    auto report = activation->report;
    (*report)(activation->key);
}

void WindowMenus::perform(PredefinedItem item) {
    auto edit = [this](const char* command) { webkit_web_view_execute_editing_command(webview_, command); };
    switch (item) {
    case PredefinedItem::Copy:
        return edit(WEBKIT_EDITING_COMMAND_COPY);
    case PredefinedItem::Cut:
        return edit(WEBKIT_EDITING_COMMAND_CUT);
    case PredefinedItem::Paste:
        return edit(WEBKIT_EDITING_COMMAND_PASTE);
    case PredefinedItem::SelectAll:
        return edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case PredefinedItem::Undo:
        return edit(WEBKIT_EDITING_COMMAND_UNDO);
    case PredefinedItem::Redo:
        return edit(WEBKIT_EDITING_COMMAND_REDO);
    case PredefinedItem::CloseWindow:
        // Asks for the close as the title bar's button does, so a "delete-event" handler can still
        // refuse it.
        return gtk_window_close(window_);
    case PredefinedItem::Minimize:
        return gtk_window_iconify(window_);
    case PredefinedItem::Maximize:
        // Maximize and Fullscreen are toggles: the state GDK has at this moment decides which way
        // they go.
        if (window_state_has(window_, GDK_WINDOW_STATE_MAXIMIZED))
            return gtk_window_unmaximize(window_);
        return gtk_window_maximize(window_);
    case PredefinedItem::Fullscreen:
        if (window_state_has(window_, GDK_WINDOW_STATE_FULLSCREEN))
            return gtk_window_unfullscreen(window_);
        return gtk_window_fullscreen(window_);
    case PredefinedItem::About:
        return gtk_show_about_dialog(window_, "program-name", gtk_window_get_title(window_), nullptr);
    case PredefinedItem::Separator:
    case PredefinedItem::Quit: // the shell ends the program
        return;
    }
}

void WindowMenus::drop_menu_bar() {
    if (accelerators_) {
        // Taken off the window first, so that the old menu's keys stop working before a new bar
        // binds its own.
        gtk_window_remove_accel_group(window_, accelerators_);
        g_object_unref(accelerators_);
        accelerators_ = nullptr;
    }
    if (bar_) {
        GtkWidget* bar = bar_;
        // The weak pointer goes before the field is cleared, or GLib would write null to it later,
        // perhaps over the next bar. Clearing the field before the destroy keeps code that runs
        // during it from finding a dying widget.
        g_object_remove_weak_pointer(G_OBJECT(bar), reinterpret_cast<gpointer*>(&bar_));
        bar_ = nullptr;
        gtk_widget_destroy(bar);
    }
}

void WindowMenus::drop_popup() {
    // The order is the same as in drop_menu_bar. A popup that closes is only hidden, so the chosen
    // item can still activate; it is freed here.
    if (popup_) {
        GtkWidget* popup = popup_;
        g_object_remove_weak_pointer(G_OBJECT(popup), reinterpret_cast<gpointer*>(&popup_));
        popup_ = nullptr;
        gtk_widget_destroy(popup);
    }
}

} // namespace kovel::shell::gtk
