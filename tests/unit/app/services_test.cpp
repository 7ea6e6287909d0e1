#include "app/services.hpp"
#include "config/permissions.hpp"
#include "services/autostart/autostart.hpp"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>

namespace kovel::app {
namespace {

// "plugin:window|title"
std::string full_name(std::string_view service, std::string_view command) {
    return "plugin:" + std::string(service) + "|" + std::string(command);
}

TEST(ProgramServices, TheCommandsAndTheAccessTableAgree) {
    auto services = program_services();
    services.push_back(services::autostart::make_service({})); // registered by the start-up's setup step

    std::set<std::string> implemented;
    std::set<std::string> service_names;
    for (const auto& service : services) {
        EXPECT_TRUE(service_names.insert(std::string(service->name())).second)
            << "two services are named " << service->name();
        for (const auto& command : service->commands())
            EXPECT_TRUE(implemented.insert(full_name(service->name(), command.name)).second)
                << full_name(service->name(), command.name) << " has two rows";
    }

    // Each command of the table appears once, so it has exactly one allow- and one deny- permission.
    std::set<std::string> in_table;
    for (const auto& manifest : config::permission_catalogue())
        for (const auto& command : manifest.commands)
            EXPECT_TRUE(in_table.insert(full_name(manifest.service(), command)).second)
                << full_name(manifest.service(), command) << " is listed twice";

    for (const auto& command : implemented)
        EXPECT_TRUE(in_table.contains(command)) << command << " has no permission in the access table";

    // The granted names that no service implements: they pass the access check and then answer "Command …
    // not found". The facts of `os` are read from the page's OS global instead, and `notification` keeps the
    // names of the desktop's other notification commands. Names the table never grants need no row: the
    // access check refuses them to every caller.
    const std::map<std::string, std::set<std::string>> answered_not_found = {
        {"os", {"arch", "exe_extension", "family", "os_type", "platform", "version"}},
        {"notification",
         {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
          "get_pending", "list_channels", "permission_state", "register_action_types", "register_listener",
          "remove_active", "show"}},
    };
    std::set<std::string> expected_missing;
    for (const auto& [service, commands] : answered_not_found)
        for (const auto& command : commands)
            expected_missing.insert(full_name(service, command));
    auto granted = config::resolve_permissions(config::permission_catalogue(), config::granted_permissions());
    ASSERT_TRUE(granted) << granted.error().message;
    std::set<std::string> missing;
    for (const auto& command : granted->allowed)
        if (!implemented.contains(command))
            missing.insert(command);
    EXPECT_EQ(missing, expected_missing);
}

} // namespace
} // namespace kovel::app
