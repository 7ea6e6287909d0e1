#pragma once

#include "shell/menu.hpp"
#include "shell/window.hpp"

#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <webkit2/webkit2.h>

namespace kovel::shell::gtk {

// The menu bar and popup menus of one window with a web view. Menus are drawn afresh from each copy the
// shell gives; predefined items act on the window and its web view here, and every activation is also
// reported to the shell.
class WindowMenus {
public:
    // The bar goes at the top of `box`, which holds the web view.
    WindowMenus(GtkWindow* window, GtkBox* box, WebKitWebView* webview);
    ~WindowMenus();
    WindowMenus(const WindowMenus&) = delete;
    WindowMenus& operator=(const WindowMenus&) = delete;

    void set_menu_bar(std::optional<MenuEntry> menu, MenuActivation on_activate);
    void popup(const MenuEntry& menu, std::optional<PhysicalPosition> position, MenuActivation on_activate);

private:
    struct Activation;

    GtkWidget* build_item(const MenuEntry& entry, GtkAccelGroup* accelerators,
                          const std::shared_ptr<MenuActivation>& on_activate);
    void fill(GtkMenuShell* shell, const MenuEntry& menu, GtkAccelGroup* accelerators,
              const std::shared_ptr<MenuActivation>& on_activate);
    void perform(PredefinedItem item);
    void drop_menu_bar();
    void drop_popup();
    static void on_item_activate(GtkMenuItem* item, gpointer data);

    GtkWindow* window_;
    GtkBox* box_;
    WebKitWebView* webview_;
    GtkWidget* bar_ = nullptr;   // cleared by GTK when the window takes it down
    GtkWidget* popup_ = nullptr; // the last popup menu, kept until the next or the window's end
    GtkAccelGroup* accelerators_ = nullptr;
};

} // namespace kovel::shell::gtk
