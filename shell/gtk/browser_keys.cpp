#include "shell/gtk/browser_keys.hpp"

#include "platform/linux/glib_ptr.hpp"
#include "shell/browsing/navigation.hpp"

#include <cstdio>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtkunixprint.h>
#include <memory>
#include <string>

namespace kovel::shell::gtk {
namespace {

constexpr const char* kBrowserKeysKey = "kovel-browser-keys";
constexpr const char* kHistoryKeysWorld = "kovel-keys";
constexpr const char* kHistoryKeysHandler = "kovelHistoryKey";

// Runs in an isolated world of the service's pages, whose listeners and prototypes page script can neither
// see nor change. A key the user pressed (not one the page made up), not held down, asks for its step in a
// task of its own, which runs once every listener of the page has had the event: by then
// `defaultPrevented` says whether the page took the key.
constexpr const char* kHistoryKeysScript = R"(window.addEventListener('keydown', (event) => {
  if (!event.isTrusted || event.repeat || !event.altKey || event.ctrlKey || event.metaKey || event.shiftKey)
    return;
  const step = event.key === 'ArrowLeft' ? 'back' : event.key === 'ArrowRight' ? 'forward' : null;
  if (step)
    setTimeout(() => {
      if (!event.defaultPrevented)
        window.webkit.messageHandlers.kovelHistoryKey.postMessage(step);
    }, 0);
}, true);)";
constexpr guint kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

std::string matches_text(guint count) {
    if (count == 0)
        return "No matches";
    return count == 1 ? "1 match" : std::to_string(count) + " matches";
}

// A row above the page: the text to find, the number of its matches, previous, next and close.
class FindBar {
public:
    explicit FindBar(WebKitWebView* web_view) : web_view_(web_view) {
        finder_ = webkit_web_view_get_find_controller(web_view);
        bar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_container_set_border_width(GTK_CONTAINER(bar_), 4);
        entry_ = gtk_search_entry_new();
        gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), "Find in page");
        count_ = gtk_label_new("");
        GtkWidget* previous = gtk_button_new_from_icon_name("go-up-symbolic", GTK_ICON_SIZE_BUTTON);
        gtk_widget_set_tooltip_text(previous, "Previous match (Shift+Enter)");
        GtkWidget* next = gtk_button_new_from_icon_name("go-down-symbolic", GTK_ICON_SIZE_BUTTON);
        gtk_widget_set_tooltip_text(next, "Next match (Enter)");
        GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
        gtk_widget_set_tooltip_text(close, "Close (Escape)");
        gtk_box_pack_start(GTK_BOX(bar_), entry_, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(bar_), previous, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(bar_), next, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(bar_), count_, FALSE, FALSE, 0);
        gtk_box_pack_end(GTK_BOX(bar_), close, FALSE, FALSE, 0);
        gtk_widget_show_all(bar_);
        gtk_widget_set_no_show_all(bar_, TRUE);
        gtk_widget_hide(bar_);
        // Above the page, below a menu bar: the page's column packs from its end.
        if (GtkWidget* column = gtk_widget_get_parent(GTK_WIDGET(web_view)); GTK_IS_BOX(column))
            gtk_box_pack_end(GTK_BOX(column), bar_, FALSE, FALSE, 0);

        g_signal_connect(entry_, "search-changed", G_CALLBACK(&FindBar::on_changed), this);
        g_signal_connect_swapped(entry_, "activate", G_CALLBACK(&FindBar::on_next), this);
        g_signal_connect_swapped(entry_, "next-match", G_CALLBACK(&FindBar::on_next), this);
        g_signal_connect_swapped(entry_, "previous-match", G_CALLBACK(&FindBar::on_previous), this);
        g_signal_connect_swapped(entry_, "stop-search", G_CALLBACK(&FindBar::on_close), this);
        g_signal_connect(entry_, "key-press-event", G_CALLBACK(&FindBar::on_entry_key), this);
        g_signal_connect_swapped(previous, "clicked", G_CALLBACK(&FindBar::on_previous), this);
        g_signal_connect_swapped(next, "clicked", G_CALLBACK(&FindBar::on_next), this);
        g_signal_connect_swapped(close, "clicked", G_CALLBACK(&FindBar::on_close), this);
        g_signal_connect(finder_, "counted-matches", G_CALLBACK(&FindBar::on_counted), this);
        g_signal_connect(finder_, "failed-to-find-text", G_CALLBACK(&FindBar::on_not_found), this);
        // The window may go before the web view, and with it the bar.
        g_signal_connect(bar_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                             static_cast<FindBar*>(data)->bar_ = nullptr;
                         }),
                         this);
    }
    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;

    void open() {
        if (!bar_)
            return;
        tell("open");
        gtk_widget_show(bar_);
        gtk_widget_grab_focus(entry_);
        gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
    }

private:
    static void tell(const std::string& what) {
        static const bool telling = g_getenv("KOVEL_DEBUG_FIND") != nullptr;
        if (telling)
            std::fprintf(stderr, "Kovel Connect: find bar: %s\n", what.c_str());
    }

    void show_count(const std::string& text) {
        if (!bar_)
            return;
        gtk_label_set_text(GTK_LABEL(count_), text.c_str());
        tell(text.empty() ? "-" : text);
    }

    static void on_changed(GtkSearchEntry* entry, gpointer data) {
        auto* self = static_cast<FindBar*>(data);
        const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
        if (!text || !*text) {
            webkit_find_controller_search_finish(self->finder_);
            self->show_count("");
            return;
        }
        webkit_find_controller_count_matches(self->finder_, text, kFindOptions, G_MAXUINT);
        webkit_find_controller_search(self->finder_, text, kFindOptions, G_MAXUINT);
    }

    static void on_next(gpointer data) {
        auto* self = static_cast<FindBar*>(data);
        if (webkit_find_controller_get_search_text(self->finder_))
            webkit_find_controller_search_next(self->finder_);
    }

    static void on_previous(gpointer data) {
        auto* self = static_cast<FindBar*>(data);
        if (webkit_find_controller_get_search_text(self->finder_))
            webkit_find_controller_search_previous(self->finder_);
    }

    static void on_close(gpointer data) {
        auto* self = static_cast<FindBar*>(data);
        webkit_find_controller_search_finish(self->finder_);
        if (!self->bar_)
            return;
        tell("closed");
        gtk_widget_hide(self->bar_);
        gtk_widget_grab_focus(GTK_WIDGET(self->web_view_));
    }

    // Shift+Enter goes back, as in browsers; the entry's own bindings have Enter and Ctrl+G.
    static gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
        const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
        if (!enter || (event->state & gtk_accelerator_get_default_mod_mask()) != GDK_SHIFT_MASK)
            return FALSE;
        on_previous(data);
        return TRUE;
    }

    static void on_counted(WebKitFindController*, guint count, gpointer data) {
        static_cast<FindBar*>(data)->show_count(matches_text(count));
    }

    static void on_not_found(WebKitFindController*, gpointer data) {
        static_cast<FindBar*>(data)->show_count(matches_text(0));
    }

    WebKitWebView* web_view_;
    WebKitFindController* finder_; // the web view's, which it outlives
    GtkWidget* bar_;               // null once destroyed, and with it these two
    GtkWidget* entry_;
    GtkWidget* count_;
};

// The print dialog, beside the window rather than in a loop of its own, so the program runs on while it is
// open; printing starts with the user's answer.
struct PrintRequest {
    GObjectPtr<WebKitPrintOperation> operation;
    GObjectPtr<WebKitWebView> page;
};

void print_with_dialog(WebKitPrintOperation* operation, WebKitWebView* web_view) {
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(web_view));
    GtkWidget* dialog =
        gtk_print_unix_dialog_new(nullptr, GTK_IS_WINDOW(window) ? GTK_WINDOW(window) : nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_print_unix_dialog_set_embed_page_setup(GTK_PRINT_UNIX_DIALOG(dialog), TRUE);
    auto* request =
        new PrintRequest{GObjectPtr<WebKitPrintOperation>(WEBKIT_PRINT_OPERATION(g_object_ref(operation))),
                         GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(web_view)))};
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* shown, gint response, gpointer data) {
            auto* held = static_cast<PrintRequest*>(data);
            if (response == GTK_RESPONSE_OK) {
                auto* unix_dialog = GTK_PRINT_UNIX_DIALOG(shown);
                auto settings = adopt(gtk_print_unix_dialog_get_settings(unix_dialog));
                webkit_print_operation_set_print_settings(held->operation.get(), settings.get());
                webkit_print_operation_set_page_setup(held->operation.get(),
                                                      gtk_print_unix_dialog_get_page_setup(unix_dialog));
                webkit_print_operation_print(held->operation.get());
            }
            // The page takes the keys again, as before the dialog.
            gtk_widget_grab_focus(GTK_WIDGET(held->page.get()));
            // Last: destroying the dialog deletes the request.
            gtk_widget_destroy(GTK_WIDGET(shown));
        }),
        request, [](gpointer data, GClosure*) { delete static_cast<PrintRequest*>(data); }, GConnectFlags(0));
    gtk_widget_show(dialog);
}

class BrowserKeys {
public:
    BrowserKeys(WebKitWebView* web_view, std::vector<bridge::DocumentOrigin> service_origins)
        : web_view_(web_view), service_origins_(std::move(service_origins)) {}

    // Runs after the web view had the key: a page that takes one of these keys keeps it.
    static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer web_view) {
        auto* self = static_cast<BrowserKeys*>(g_object_get_data(G_OBJECT(web_view), kBrowserKeysKey));
        const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
        const guint key = gdk_keyval_to_lower(event->keyval);
        if (modifiers == GDK_CONTROL_MASK && key == GDK_KEY_f) {
            self->find_bar().open();
            return TRUE;
        }
        if (modifiers == GDK_CONTROL_MASK && key == GDK_KEY_p) {
            print_with_dialog(adopt(webkit_print_operation_new(self->web_view_)).get(), self->web_view_);
            return TRUE;
        }
        return FALSE;
    }

    // The page's `window.print()`.
    static gboolean on_print(WebKitWebView* web_view, WebKitPrintOperation* operation, gpointer) {
        print_with_dialog(operation, web_view);
        return TRUE;
    }

    // Alt+Left or Alt+Right that the page did not take: a step back or forward, when it stays within the
    // service's pages. The entry is checked and then gone to, so the step is the one checked.
    static void on_history_key(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer web_view) {
        auto* self = static_cast<BrowserKeys*>(g_object_get_data(G_OBJECT(web_view), kBrowserKeysKey));
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!self || !jsc_value_is_string(value))
            return;
        GCharPtr step(jsc_value_to_string(value));
        WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(self->web_view_);
        WebKitBackForwardListItem* entry = nullptr;
        if (g_strcmp0(step.get(), "back") == 0)
            entry = webkit_back_forward_list_get_back_item(history);
        else if (g_strcmp0(step.get(), "forward") == 0)
            entry = webkit_back_forward_list_get_forward_item(history);
        if (!entry)
            return;
        const char* current = webkit_web_view_get_uri(self->web_view_);
        const char* target = webkit_back_forward_list_item_get_uri(entry);
        if (browsing::may_step_history(current ? current : "", target ? target : "", self->service_origins_))
            webkit_web_view_go_to_back_forward_list_item(self->web_view_, entry);
    }

private:
    FindBar& find_bar() {
        if (!find_bar_)
            find_bar_ = std::make_unique<FindBar>(web_view_);
        return *find_bar_;
    }

    WebKitWebView* web_view_;
    const std::vector<bridge::DocumentOrigin> service_origins_;
    std::unique_ptr<FindBar> find_bar_; // made at the first Ctrl+F
};

} // namespace

void add_history_keys(WebKitUserContentManager* content, const PageScripts& page_scripts) {
    GlibPtr<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new_for_world(
        page_scripts.guarded(kHistoryKeysScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kHistoryKeysWorld, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
    webkit_user_content_manager_register_script_message_handler_in_world(content, kHistoryKeysHandler,
                                                                         kHistoryKeysWorld);
}

void add_browser_keys(WebKitWebView* web_view, GtkWidget* window,
                      std::vector<bridge::DocumentOrigin> service_origins) {
    auto* keys = new BrowserKeys(web_view, std::move(service_origins));
    g_object_set_data_full(G_OBJECT(web_view), kBrowserKeysKey, keys,
                           [](gpointer data) { delete static_cast<BrowserKeys*>(data); });
    g_signal_connect(web_view, "print", G_CALLBACK(&BrowserKeys::on_print), nullptr);
    g_signal_connect_object(window, "key-press-event", G_CALLBACK(&BrowserKeys::on_key), web_view,
                            G_CONNECT_AFTER);
    g_signal_connect_object(webkit_web_view_get_user_content_manager(web_view),
                            (std::string("script-message-received::") + kHistoryKeysHandler).c_str(),
                            G_CALLBACK(&BrowserKeys::on_history_key), web_view, GConnectFlags(0));
}

} // namespace kovel::shell::gtk
