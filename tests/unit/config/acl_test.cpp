#include "config/acl.hpp"
#include "tests/unit/config/test_context.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>

namespace kovel::config {
namespace {

const AccessControl& acl() {
    static const AccessControl table = std::move(AccessControl::build(testing::kTestDeployment)).value();
    return table;
}

CallOrigin remote(std::string_view url) {
    return CallOrigin::remote(std::move(Url::parse(url)).value());
}

struct CheckCase {
    std::string command;
    std::string window;
    std::string origin; // "local" or a URL
    bool allowed;
};

class AccessCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(AccessCheck, DecidesAsTabled) {
    const auto& c = GetParam();
    CallOrigin origin = c.origin == "local" ? CallOrigin::local() : remote(c.origin);
    EXPECT_EQ(static_cast<bool>(acl().check(c.command, c.window, c.window, origin)), c.allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Origins, AccessCheck,
    ::testing::Values(CheckCase{"plugin:window|hide", "main", "https://app.kovel.test/", true},
                      CheckCase{"plugin:window|hide", "main", "https://kovel.test/some/page?q=1#f", true},
                      CheckCase{"plugin:window|hide", "main", "https://a.b.c.kovel.test:443/", true},
                      CheckCase{"plugin:window|hide", "main", "https://user:secret@app.kovel.test/", true},
                      CheckCase{"plugin:window|hide", "main", "http://app.kovel.test/", false},
                      CheckCase{"plugin:window|hide", "main", "http://kovel.test/", false},
                      CheckCase{"plugin:window|hide", "main", "https://app.kovel.test:8443/", false},
                      CheckCase{"plugin:window|hide", "main", "https://evil.example/", false},
                      CheckCase{"plugin:window|hide", "main", "https://evilkovel.test/", false},
                      CheckCase{"plugin:window|hide", "main", "https://kovel.test.evil.example/", false},
                      CheckCase{"plugin:window|hide", "other", "https://app.kovel.test/", false},
                      CheckCase{"plugin:window|hide", "other", "local", false},
                      CheckCase{"plugin:window|hide", "Main", "local", false},
                      CheckCase{"plugin:window|hide", "main", "local", true},
                      CheckCase{"plugin:window|Hide", "main", "local", false},
                      CheckCase{"plugin:os|locale", "main", "http://localhost:5173/", true},
                      CheckCase{"plugin:os|locale", "main", "http://localhost:5173/deep/path?x#y", true},
                      CheckCase{"plugin:os|locale", "main", "http://10.1.2.3:5173/", true},
                      CheckCase{"plugin:os|locale", "main", "http://localhost:5174/", false},
                      CheckCase{"plugin:os|locale", "main", "http://localhost/", false},
                      CheckCase{"plugin:os|locale", "main", "http://10.1.2.3:8080/", false},
                      CheckCase{"plugin:os|locale", "main", "https://localhost:5173/", false},
                      CheckCase{"plugin:os|locale", "main", "http://127.0.0.1:5173/", false}));

TEST(AccessControl, NeverGrantsCommandsOutsideTheTable) {
    for (const char* command :
         {"plugin:window|set_title", "plugin:process|restart", "plugin:process|exit", "plugin:os|hostname",
          "plugin:log|log", "plugin:webview|create_webview_window", "plugin:app|app_show",
          "plugin:unknown|thing", "version", ""})
        for (const CallOrigin& origin :
             {CallOrigin::local(), remote("https://app.kovel.test/"), remote("http://localhost:5173/")})
            EXPECT_FALSE(acl().check(command, "main", "main", origin)) << command;
    EXPECT_EQ(not_allowed_message("plugin:window|set_title"),
              "Command plugin:window|set_title not allowed by ACL");
}

TEST(AccessControl, LocalPagesMayCallEveryAllowedCommand) {
    for (const auto& [command, grants] : acl().allowed()) {
        auto match = acl().check(command, "main", "main", CallOrigin::local());
        ASSERT_TRUE(match) << command;
        ASSERT_EQ(match.list().size(), 1u);
        EXPECT_EQ(match.list()[0], &grants[0]);
    }
}

TEST(AccessControl, EveryCommandHasTheFiveGrantsInOrder) {
    const std::vector<std::string> patterns = {"https://kovel.test", "https://*.kovel.test",
                                               "http://localhost:5173", "http://10.1.2.3:5173"};
    EXPECT_TRUE(acl().denied().empty());
    for (const auto& [command, grants] : acl().allowed()) {
        ASSERT_EQ(grants.size(), 5u) << command;
        EXPECT_EQ(grants[0].remote, nullptr);
        for (size_t i = 0; i < grants.size(); ++i) {
            ASSERT_EQ(grants[i].window_patterns.size(), 1u);
            EXPECT_EQ(grants[i].window_patterns[0].pattern(), "main");
            EXPECT_TRUE(grants[i].webview_patterns.empty());
            if (i > 0) {
                EXPECT_EQ(grants[i].remote->text, patterns[i - 1]);
            }
        }
    }
}

const PermissionManifest& manifest_named(std::string_view name) {
    for (const auto& manifest : acl().catalogue())
        if (manifest.name == name)
            return manifest;
    throw std::out_of_range(std::string(name));
}

// The commands of a manifest that the table allows, without the service prefix.
std::set<std::string> allowed_commands(const PermissionManifest& manifest) {
    const std::string prefix = "plugin:" + manifest.service() + "|";
    std::set<std::string> commands;
    for (const auto& [command, grants] : acl().allowed())
        if (command.starts_with(prefix))
            commands.insert(command.substr(prefix.size()));
    return commands;
}

std::set<std::string> all_commands_but(const PermissionManifest& manifest, const std::set<std::string>& but) {
    std::set<std::string> commands;
    for (const auto& command : manifest.commands)
        if (!but.contains(command))
            commands.insert(command);
    return commands;
}

TEST(AccessControl, TableHoldsExactlyTheGrantedCommands) {
    const std::set<std::string> window = {"available_monitors",
                                          "current_monitor",
                                          "cursor_position",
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
                                          "minimize",
                                          "monitor_from_point",
                                          "outer_position",
                                          "outer_size",
                                          "primary_monitor",
                                          "request_user_attention",
                                          "scale_factor",
                                          "set_overlay_icon",
                                          "show",
                                          "theme",
                                          "title"};
    const std::map<std::string, std::set<std::string>> partly_granted = {
        {"core:app", {"default_window_icon", "identifier", "name", "shell_version", "version"}},
        {"core:webview",
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"core:window", window},
        {"log", {}},
        {"process", {}},
    };
    size_t table_size = 0;
    for (const auto& manifest : acl().catalogue()) {
        std::set<std::string> expected;
        if (auto partly = partly_granted.find(manifest.name); partly != partly_granted.end())
            expected = partly->second;
        else
            expected = all_commands_but(manifest, manifest.name == "os" ? std::set<std::string>{"hostname"}
                                                                        : std::set<std::string>{});
        EXPECT_EQ(allowed_commands(manifest), expected) << manifest.name;
        table_size += expected.size();
    }
    // Nothing outside the catalogue's services.
    EXPECT_EQ(acl().allowed().size(), table_size);
}

TEST(PermissionCatalogue, EachCommandHasExactlyItsAllowAndDenyPermission) {
    std::set<std::string> manifest_names;
    for (const auto& manifest : acl().catalogue()) {
        EXPECT_TRUE(manifest_names.insert(manifest.name).second) << manifest.name;
        std::set<std::string> commands(manifest.commands.begin(), manifest.commands.end());
        EXPECT_EQ(commands.size(), manifest.commands.size()) << manifest.name;
        for (const auto& command : manifest.commands) {
            const std::string full = "plugin:" + manifest.service() + "|" + command;
            std::string dashed = command;
            std::replace(dashed.begin(), dashed.end(), '_', '-');
            auto allowed = resolve_permissions(acl().catalogue(), {manifest.name + ":allow-" + dashed});
            ASSERT_TRUE(allowed) << command;
            EXPECT_EQ(allowed->allowed, std::set<std::string>{full});
            EXPECT_TRUE(allowed->denied.empty());
            auto denied = resolve_permissions(acl().catalogue(), {manifest.name + ":deny-" + dashed});
            ASSERT_TRUE(denied) << command;
            EXPECT_EQ(denied->denied, std::set<std::string>{full});
            EXPECT_TRUE(denied->allowed.empty());
        }
    }
    for (const char* unknown : {"core:window:allow-nothing", "core:window:allow_hide", "nowhere:default",
                                "core:window:deny-set_title", "default"})
        EXPECT_FALSE(resolve_permissions(acl().catalogue(), {unknown})) << unknown;
}

TEST(PermissionCatalogue, DefaultSetsAllowOnlyTheirOwnCommands) {
    std::set<std::string> built_in_defaults;
    for (const auto& manifest : acl().catalogue()) {
        if (manifest.name.starts_with("core:"))
            built_in_defaults.insert(manifest.name + ":default");
        if (manifest.name == "core")
            continue;
        for (const auto& permission : manifest.default_set)
            EXPECT_NE(std::find_if(manifest.commands.begin(), manifest.commands.end(),
                                   [&](const std::string& command) {
                                       return PermissionManifest::allow_permission(command) == permission;
                                   }),
                      manifest.commands.end())
                << manifest.name << ":" << permission;
    }
    const auto& core = manifest_named("core");
    EXPECT_TRUE(core.commands.empty());
    EXPECT_EQ(std::set<std::string>(core.default_set.begin(), core.default_set.end()), built_in_defaults);
    EXPECT_EQ(built_in_defaults,
              (std::set<std::string>{"core:app:default", "core:event:default", "core:image:default",
                                     "core:menu:default", "core:path:default", "core:resources:default",
                                     "core:tray:default", "core:webview:default", "core:window:default"}));
    // Granted to nobody, but a whole service each.
    for (const char* name : {"log", "process"}) {
        const auto& manifest = manifest_named(name);
        EXPECT_EQ(manifest.default_set.size(), manifest.commands.size()) << name;
    }
}

// The window's default set is its granted queries: every granted window command but the five actions
// that are granted one by one.
TEST(PermissionCatalogue, WindowDefaultIsTheGrantedWindowCommandsButFiveActions) {
    const std::set<std::string> actions = {"hide", "minimize", "request_user_attention", "set_overlay_icon",
                                           "show"};
    std::set<std::string> expected;
    for (const auto& [command, grants] : acl().allowed())
        if (command.starts_with("plugin:window|") && !actions.contains(command.substr(14)))
            expected.insert(PermissionManifest::allow_permission(command.substr(14)));
    const auto& window = manifest_named("core:window");
    EXPECT_EQ(std::set<std::string>(window.default_set.begin(), window.default_set.end()), expected);
}

} // namespace
} // namespace kovel::config
