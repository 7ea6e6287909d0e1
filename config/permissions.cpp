#include "config/permissions.hpp"

#include <algorithm>

namespace kovel::config {
namespace {

std::vector<std::string> allow_all(const std::vector<std::string>& commands) {
    std::vector<std::string> set;
    for (const auto& command : commands)
        set.push_back(PermissionManifest::allow_permission(command));
    return set;
}

PermissionManifest with_full_default(std::string name, std::vector<std::string> commands) {
    auto set = allow_all(commands);
    return {std::move(name), std::move(commands), std::move(set)};
}

PermissionManifest with_default(std::string name, std::vector<std::string> commands,
                                const std::vector<std::string>& allowed) {
    return {std::move(name), std::move(commands), allow_all(allowed)};
}

const std::vector<std::string> kMenuCommands = {"append",
                                                "create_default",
                                                "get",
                                                "insert",
                                                "is_checked",
                                                "is_enabled",
                                                "items",
                                                "new",
                                                "popup",
                                                "prepend",
                                                "remove",
                                                "remove_at",
                                                "set_accelerator",
                                                "set_as_app_menu",
                                                "set_as_help_menu_for_nsapp",
                                                "set_as_window_menu",
                                                "set_as_windows_menu_for_nsapp",
                                                "set_checked",
                                                "set_enabled",
                                                "set_icon",
                                                "set_text",
                                                "text"};

const std::vector<std::string> kTrayCommands = {"get_by_id",
                                                "new",
                                                "remove_by_id",
                                                "set_icon",
                                                "set_icon_as_template",
                                                "set_menu",
                                                "set_show_menu_on_left_click",
                                                "set_temp_dir_path",
                                                "set_title",
                                                "set_tooltip",
                                                "set_visible"};

const std::vector<std::string> kWindowCommands = {"available_monitors",
                                                  "center",
                                                  "close",
                                                  "create",
                                                  "current_monitor",
                                                  "cursor_position",
                                                  "destroy",
                                                  "get_all_windows",
                                                  "hide",
                                                  "inner_position",
                                                  "inner_size",
                                                  "internal_toggle_maximize",
                                                  "is_always_on_top",
                                                  "is_closable",
                                                  "is_decorated",
                                                  "is_enabled",
                                                  "is_focused",
                                                  "is_fullscreen",
                                                  "is_maximizable",
                                                  "is_maximized",
                                                  "is_minimizable",
                                                  "is_minimized",
                                                  "is_resizable",
                                                  "is_visible",
                                                  "maximize",
                                                  "minimize",
                                                  "monitor_from_point",
                                                  "outer_position",
                                                  "outer_size",
                                                  "primary_monitor",
                                                  "request_user_attention",
                                                  "scale_factor",
                                                  "set_always_on_bottom",
                                                  "set_always_on_top",
                                                  "set_background_color",
                                                  "set_badge_count",
                                                  "set_badge_label",
                                                  "set_closable",
                                                  "set_content_protected",
                                                  "set_cursor_grab",
                                                  "set_cursor_icon",
                                                  "set_cursor_position",
                                                  "set_cursor_visible",
                                                  "set_decorations",
                                                  "set_effects",
                                                  "set_enabled",
                                                  "set_focus",
                                                  "set_fullscreen",
                                                  "set_icon",
                                                  "set_ignore_cursor_events",
                                                  "set_max_size",
                                                  "set_maximizable",
                                                  "set_min_size",
                                                  "set_minimizable",
                                                  "set_overlay_icon",
                                                  "set_position",
                                                  "set_progress_bar",
                                                  "set_resizable",
                                                  "set_shadow",
                                                  "set_size",
                                                  "set_size_constraints",
                                                  "set_skip_taskbar",
                                                  "set_theme",
                                                  "set_title",
                                                  "set_title_bar_style",
                                                  "set_visible_on_all_workspaces",
                                                  "show",
                                                  "start_dragging",
                                                  "start_resize_dragging",
                                                  "theme",
                                                  "title",
                                                  "toggle_maximize",
                                                  "unmaximize",
                                                  "unminimize"};

// Window queries in the default set; the actions hide, show, minimize, request_user_attention and
// set_overlay_icon are granted one by one instead.
const std::vector<std::string> kWindowDefault = {"available_monitors",
                                                 "current_monitor",
                                                 "cursor_position",
                                                 "get_all_windows",
                                                 "inner_position",
                                                 "inner_size",
                                                 "internal_toggle_maximize",
                                                 "is_always_on_top",
                                                 "is_closable",
                                                 "is_decorated",
                                                 "is_enabled",
                                                 "is_focused",
                                                 "is_fullscreen",
                                                 "is_maximizable",
                                                 "is_maximized",
                                                 "is_minimizable",
                                                 "is_minimized",
                                                 "is_resizable",
                                                 "is_visible",
                                                 "monitor_from_point",
                                                 "outer_position",
                                                 "outer_size",
                                                 "primary_monitor",
                                                 "scale_factor",
                                                 "theme",
                                                 "title"};

const std::vector<std::string> kNotificationCommands = {"batch",
                                                        "cancel",
                                                        "check_permissions",
                                                        "create_channel",
                                                        "delete_channel",
                                                        "get_active",
                                                        "get_pending",
                                                        "is_permission_granted",
                                                        "list_channels",
                                                        "notify",
                                                        "permission_state",
                                                        "register_action_types",
                                                        "register_listener",
                                                        "remove_active",
                                                        "request_permission",
                                                        "show"};

} // namespace

std::string PermissionManifest::allow_permission(const std::string& command) {
    std::string name = "allow-" + command;
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

std::string PermissionManifest::deny_permission(const std::string& command) {
    std::string name = "deny-" + command;
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

std::string PermissionManifest::service() const {
    return name.starts_with("core:") ? name.substr(5) : name;
}

std::vector<PermissionManifest> permission_catalogue() {
    return {
        with_full_default("autostart", {"disable", "enable", "is_enabled"}),
        {"core",
         {},
         {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
          "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
          "core:tray:default"}},
        with_default("core:app",
                     {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers",
                      "identifier", "name", "remove_data_store", "set_app_theme", "shell_version", "version"},
                     {"version", "name", "shell_version", "identifier"}),
        with_full_default("core:event", {"emit", "emit_to", "listen", "unlisten"}),
        with_full_default("core:image", {"from_bytes", "from_path", "new", "rgba", "size"}),
        with_full_default("core:menu", kMenuCommands),
        with_full_default("core:path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize",
                                        "resolve", "resolve_directory"}),
        with_full_default("core:resources", {"close"}),
        with_full_default("core:tray", kTrayCommands),
        with_default("core:webview",
                     {"clear_all_browsing_data", "create_webview", "create_webview_window",
                      "get_all_webviews", "internal_toggle_devtools", "print", "reparent",
                      "set_webview_background_color", "set_webview_focus", "set_webview_position",
                      "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
                      "webview_position", "webview_show", "webview_size"},
                     {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}),
        with_default("core:window", kWindowCommands, kWindowDefault),
        with_full_default("log", {"log"}),
        with_full_default("notification", kNotificationCommands),
        with_default(
            "os", {"arch", "exe_extension", "family", "hostname", "locale", "os_type", "platform", "version"},
            {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}),
        with_full_default("process", {"exit", "restart"}),
        with_full_default("updater", {"check", "download", "download_and_install", "install"}),
        with_full_default("window-state", {"filename", "restore_state", "save_window_state"}),
    };
}

std::vector<std::string> granted_permissions() {
    return {"core:default",
            "core:app:allow-default-window-icon",
            "core:window:allow-hide",
            "core:window:allow-show",
            "core:window:allow-minimize",
            "core:window:allow-request-user-attention",
            "core:window:allow-set-overlay-icon",
            "autostart:default",
            "notification:default",
            "os:default",
            "updater:default",
            "window-state:default"};
}

} // namespace kovel::config
