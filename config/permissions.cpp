/*
 * Turns granted permission names such as "core:default" into two sets of full command names, those
 * allowed and those denied. The catalogue comes from fixed tables: a row becomes a command of its
 * manifest and, when marked, also an allow- permission in that manifest's default set.
 * resolve_permissions feeds the granted names one by one to a single resolver, which finds the
 * manifest, follows default sets recursively and collects the commands it reaches. The first name
 * that cannot be resolved ends the run with an error. A command may end up in both sets, as
 * nothing here subtracts the denied from the allowed.
 */
#include "config/permissions.hpp"

#include <algorithm>

namespace kovel::config {
namespace {

// A command of a manifest, and whether the manifest's default set allows it.
struct CatalogueCommand {
    // Spelled with underscores, as in "set_title"; the hyphenated permission names are derived
    // from it, and the full command name keeps it unchanged.
    std::string name;
    // False still leaves the command in the manifest, so it can be granted by its own allow-
    // permission.
    bool in_default;
};

// Builds both lists in one pass, in table order. With the rows {"identifier", true} and
// {"app_hide", false}, commands becomes "identifier", "app_hide" and default_set becomes just
// "allow-identifier".
PermissionManifest manifest(std::string name, const std::vector<CatalogueCommand>& commands) {
    PermissionManifest result{std::move(name), {}, {}};
    result.commands.reserve(commands.size());
    for (const auto& command : commands) {
        result.commands.push_back(command.name);
        // The default set stores permission names, not command names, because grant() puts the
        // manifest's name in front of each member and resolves the result like any other granted
        // permission.
        if (command.in_default)
            result.default_set.push_back(PermissionManifest::allow_permission(command.name));
    }
    return result;
}

// A manifest whose default set allows every command, or every command but `withheld`.
PermissionManifest all_by_default(std::string name, const std::vector<std::string>& commands,
                                  const std::vector<std::string>& withheld = {}) {
    // Turns the plain names into rows so that manifest() stays the one place that fills a default
    // set. A withheld command is still listed: for "os", "hostname" is a command and
    // "os:allow-hostname" resolves, but "os:default" does not reach it. A withheld name that is
    // missing from the commands has no effect.
    std::vector<CatalogueCommand> rows;
    rows.reserve(commands.size());
    for (const auto& command : commands)
        rows.push_back({command, std::find(withheld.begin(), withheld.end(), command) == withheld.end()});
    return manifest(std::move(name), rows);
}

// These tables are vectors filled during static initialization. permission_catalogue() reads them,
// so it must not be called from a static initializer in another source file, where they may not be
// built yet.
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
// Names are matched exactly when a permission is resolved, so a command renamed here changes both
// its permission name and its full name: "set_icon_as_template" gives "allow-set-icon-as-template"
// and "plugin:tray|set_icon_as_template".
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
// The whole list goes into the default set, so a command added here is allowed at once by
// "notification:default", which granted_permissions() contains.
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

// The window's queries are in its default set; its actions are granted one by one, if at all.
constexpr bool kQuery = true;
// The flag decides membership of the default set and nothing else, whatever the command's name
// suggests: internal_toggle_maximize is marked kQuery and is therefore reached through
// "core:window:default".
constexpr bool kAction = false;
const std::vector<CatalogueCommand> kWindowCommands = {{"available_monitors", kQuery},
                                                       {"center", kAction},
                                                       {"close", kAction},
                                                       {"create", kAction},
                                                       {"current_monitor", kQuery},
                                                       {"cursor_position", kQuery},
                                                       {"destroy", kAction},
                                                       {"get_all_windows", kQuery},
                                                       {"hide", kAction},
                                                       {"inner_position", kQuery},
                                                       {"inner_size", kQuery},
                                                       {"internal_toggle_maximize", kQuery},
                                                       {"is_always_on_top", kQuery},
                                                       {"is_closable", kQuery},
                                                       {"is_decorated", kQuery},
                                                       {"is_enabled", kQuery},
                                                       {"is_focused", kQuery},
                                                       {"is_fullscreen", kQuery},
                                                       {"is_maximizable", kQuery},
                                                       {"is_maximized", kQuery},
                                                       {"is_minimizable", kQuery},
                                                       {"is_minimized", kQuery},
                                                       {"is_resizable", kQuery},
                                                       {"is_visible", kQuery},
                                                       {"maximize", kAction},
                                                       {"minimize", kAction},
                                                       {"monitor_from_point", kQuery},
                                                       {"outer_position", kQuery},
                                                       {"outer_size", kQuery},
                                                       {"primary_monitor", kQuery},
                                                       {"request_user_attention", kAction},
                                                       {"scale_factor", kQuery},
                                                       {"set_always_on_bottom", kAction},
                                                       {"set_always_on_top", kAction},
                                                       {"set_background_color", kAction},
                                                       {"set_badge_count", kAction},
                                                       {"set_badge_label", kAction},
                                                       {"set_closable", kAction},
                                                       {"set_content_protected", kAction},
                                                       {"set_cursor_grab", kAction},
                                                       {"set_cursor_icon", kAction},
                                                       {"set_cursor_position", kAction},
                                                       {"set_cursor_visible", kAction},
                                                       {"set_decorations", kAction},
                                                       {"set_effects", kAction},
                                                       {"set_enabled", kAction},
                                                       {"set_focus", kAction},
                                                       {"set_fullscreen", kAction},
                                                       {"set_icon", kAction},
                                                       {"set_ignore_cursor_events", kAction},
                                                       {"set_max_size", kAction},
                                                       {"set_maximizable", kAction},
                                                       {"set_min_size", kAction},
                                                       {"set_minimizable", kAction},
                                                       {"set_overlay_icon", kAction},
                                                       {"set_position", kAction},
                                                       {"set_progress_bar", kAction},
                                                       {"set_resizable", kAction},
                                                       {"set_shadow", kAction},
                                                       {"set_size", kAction},
                                                       {"set_size_constraints", kAction},
                                                       {"set_skip_taskbar", kAction},
                                                       {"set_theme", kAction},
                                                       {"set_title", kAction},
                                                       {"set_title_bar_style", kAction},
                                                       {"set_visible_on_all_workspaces", kAction},
                                                       {"show", kAction},
                                                       {"start_dragging", kAction},
                                                       {"start_resize_dragging", kAction},
                                                       {"theme", kQuery},
                                                       {"title", kQuery},
                                                       {"toggle_maximize", kAction},
                                                       {"unmaximize", kAction},
                                                       {"unminimize", kAction}};

// Underscores become hyphens over the whole string, so "allow-" and "set_title" give
// "allow-set-title". The step cannot be undone reliably, since "a_b" and "a-b" give the same name;
// grant() therefore builds names from commands and compares them rather than turning a permission
// back into a command.
std::string permission_name(std::string_view prefix, const std::string& command) {
    std::string name = std::string(prefix) + command;
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

// Resolves granted permission names to command names, following default sets and their references.
class PermissionResolver {
public:
    // Keeps a reference, not a copy, so the catalogue must outlive the resolver and stay unchanged
    // while it works.
    explicit PermissionResolver(const std::vector<PermissionManifest>& catalogue) : catalogue_(catalogue) {}

    // Adds what one "manifest:permission" name stands for to `resolved`, calling itself for the
    // members of a default set. Commands collected before an error stay in `resolved`, so the sets
    // are meaningful only if every call succeeded.
    Result<void> grant(const std::string& qualified) {
        // A name seen before counts as granted, which makes duplicates harmless and ends the
        // recursion if default sets refer to each other in a circle. The name is recorded before
        // it is checked, so a repeated call with a name that failed would report success;
        // resolve_permissions stops at the first error and never makes that call.
        if (!visited_.insert(qualified).second)
            return {};
        // Splits at the last colon because a manifest's name may contain one itself:
        // "core:window:allow-hide" gives "core:window" and "allow-hide", while "core:default"
        // gives "core" and "default". "core:window" alone would be read as permission "window" of
        // manifest "core" and refused as unknown.
        auto split = qualified.rfind(':');
        if (split == std::string::npos)
            return make_error("permission " + qualified + " names no manifest");
        const PermissionManifest* manifest = find_manifest(qualified.substr(0, split));
        if (!manifest)
            return make_error("unknown permission manifest in " + qualified);
        std::string permission = qualified.substr(split + 1);
        // "default" is not a command's permission, so it is handled before the search through the
        // commands. An empty default set succeeds and adds nothing.
        if (permission == "default") {
            for (const auto& member : manifest->default_set) {
                // A member with a colon is already complete, like "core:app:default" in "core".
                // One without belongs to this manifest: "allow-version" in "core:app" is granted
                // as "core:app:allow-version".
                bool qualified_member = member.find(':') != std::string::npos;
                if (auto granted = grant(qualified_member ? member : manifest->name + ":" + member); !granted)
                    return granted;
            }
            return {};
        }
        // Tries the allow- and deny- name of each command in turn. The first match ends the
        // search, so command names in a manifest should stay distinct even after underscores
        // become hyphens.
        for (const auto& command : manifest->commands) {
            if (permission == PermissionManifest::allow_permission(command)) {
                resolved.allowed.insert(full_command_name(*manifest, command));
                return {};
            }
            // A denial is recorded on its own and leaves `allowed` alone; granting both names of a
            // command puts it in both sets, whatever the order.
            if (permission == PermissionManifest::deny_permission(command)) {
                resolved.denied.insert(full_command_name(*manifest, command));
                return {};
            }
        }
        return make_error("unknown permission " + qualified);
    }

    // Public so that resolve_permissions can move the sets out once the last name is granted.
    ResolvedPermissions resolved;

private:
    // Uses the service name, so "core:window" and "hide" give "plugin:window|hide". Two manifests
    // with the same service name, such as "core:log" and "log", would share full command names and
    // with them their permissions.
    static std::string full_command_name(const PermissionManifest& manifest, const std::string& command) {
        return "plugin:" + manifest.service() + "|" + command;
    }

    // The pointer refers into the caller's catalogue. If two manifests had the same name, the
    // first would hide the second.
    const PermissionManifest* find_manifest(const std::string& name) const {
        for (const auto& manifest : catalogue_)
            if (manifest.name == name)
                return &manifest;
        return nullptr;
    }

    const std::vector<PermissionManifest>& catalogue_;
    std::set<std::string> visited_;
};

} // namespace

std::string PermissionManifest::allow_permission(const std::string& command) {
    return permission_name("allow-", command);
}

std::string PermissionManifest::deny_permission(const std::string& command) {
    return permission_name("deny-", command);
}

// Cuts the five characters of "core:". The manifest "core" has no colon and keeps its name.
std::string PermissionManifest::service() const {
    return name.starts_with("core:") ? name.substr(5) : name;
}

// Builds a new catalogue on each call, so a caller that resolves against it must keep the returned
// vector alive for that time.
std::vector<PermissionManifest> permission_catalogue() {
    std::vector<PermissionManifest> catalogue = {
        all_by_default("autostart", {"disable", "enable", "is_enabled"}),
        manifest("core:app", {{"app_hide", false},
                              {"app_show", false},
                              {"default_window_icon", false},
                              {"fetch_data_store_identifiers", false},
                              {"identifier", true},
                              {"name", true},
                              {"remove_data_store", false},
                              {"set_app_theme", false},
                              {"shell_version", true},
                              {"version", true}}),
        all_by_default("core:event", {"emit", "emit_to", "listen", "unlisten"}),
        all_by_default("core:image", {"from_bytes", "from_path", "new", "rgba", "size"}),
        all_by_default("core:menu", kMenuCommands),
        all_by_default("core:path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize",
                                     "resolve", "resolve_directory"}),
        all_by_default("core:resources", {"close"}),
        all_by_default("core:tray", kTrayCommands),
        manifest("core:webview", {{"clear_all_browsing_data", false},
                                  {"create_webview", false},
                                  {"create_webview_window", false},
                                  {"get_all_webviews", true},
                                  {"internal_toggle_devtools", true},
                                  {"print", false},
                                  {"reparent", false},
                                  {"set_webview_background_color", false},
                                  {"set_webview_focus", false},
                                  {"set_webview_position", false},
                                  {"set_webview_size", false},
                                  {"set_webview_zoom", false},
                                  {"webview_close", false},
                                  {"webview_hide", false},
                                  {"webview_position", true},
                                  {"webview_show", false},
                                  {"webview_size", true}}),
        manifest("core:window", kWindowCommands),
        all_by_default("log", {"log"}),
        all_by_default("notification", kNotificationCommands),
        all_by_default(
            "os", {"arch", "exe_extension", "family", "hostname", "locale", "os_type", "platform", "version"},
            {"hostname"}),
        all_by_default("process", {"exit", "restart"}),
        all_by_default("updater", {"check", "download", "download_and_install", "install"}),
        all_by_default("window-state", {"filename", "restore_state", "save_window_state"}),
    };
    // "core" has no commands of its own: its default set is every built-in service's default set.
    PermissionManifest core{"core", {}, {}};
    // Collects nine references, from "core:app:default" to "core:window:default". A new "core:"
    // manifest in the list above joins them by its name alone, and since "core:default" is
    // granted, its default set is then granted too.
    for (const auto& built_in : catalogue)
        if (built_in.name.starts_with("core:"))
            core.default_set.push_back(built_in.name + ":default");
    // Inserting must wait until the loop is over, as it invalidates the loop's iterators. The
    // position, just after "autostart", does not affect resolving, which finds manifests by name.
    catalogue.insert(catalogue.begin() + 1, std::move(core));
    return catalogue;
}

// The single allow- entries add commands that the default sets leave out: "core:window:default"
// does not reach "hide", for example. The catalogue also has "log" and "process", but no entry
// here names them, so their commands are not allowed. With no deny- entry, the denied set comes
// out empty.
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

// An empty list gives two empty sets. On success the order of the names does not matter, as the
// results are sets; on failure it decides which error is returned, and no partial result comes
// with it.
Result<ResolvedPermissions> resolve_permissions(const std::vector<PermissionManifest>& catalogue,
                                                const std::vector<std::string>& granted) {
    PermissionResolver resolver(catalogue);
    for (const auto& permission : granted)
        if (auto result = resolver.grant(permission); !result)
            return result.error();
    // The explicit move is needed because `resolved` is a member of a local object, which a plain
    // return would copy.
    return std::move(resolver.resolved);
}

} // namespace kovel::config
