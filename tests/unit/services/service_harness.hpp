#pragma once

#include "shell/app.hpp"
#include "tests/shared/service_commands.hpp"
#include "tests/unit/config/test_context.hpp"
#include "tests/unit/shell/fakes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>

namespace kovel::shell {

// A built-in service, initialised in an application on a fake platform and called as the bridge calls it
// from the web view "main".
class Builtin {
public:
    explicit Builtin(std::unique_ptr<Service> service)
        : app_(std::move(AppBuilder().build(testing::make_test_context(),
                                            std::make_unique<testing::FakeBackend>(
                                                std::make_shared<testing::FakeBackend::Log>())))
                   .value()),
          service_(std::move(service)) {
        EXPECT_TRUE(service_->init(app_.handle(), nullptr));
    }

    // The answer as {"ok": value}, {"bytes": [...]} or {"error": message}.
    nlohmann::json call(const std::string& command, nlohmann::json args) {
        bridge::Invoke invoke;
        invoke.command = "plugin:" + std::string(service_->name()) + "|" + command;
        invoke.command_name = command;
        invoke.payload = std::move(args);
        invoke.window_label = invoke.webview_label = "main";
        nlohmann::json answer = {{"error", "no answer"}};
        invoke.respond = bridge::Responder([&answer](bridge::InvokeAnswer given) {
            if (auto* value = std::get_if<nlohmann::json>(&given))
                answer = {{"ok", *value}};
            else if (auto* bytes = std::get_if<bridge::Bytes>(&given))
                answer = {{"bytes", *bytes}};
            else if (auto* error = std::get_if<bridge::InvokeError>(&given))
                answer = {{"error", error->value}};
        });
        EXPECT_TRUE(testing::run_command(*service_, invoke)) << command;
        return answer;
    }

    Service& service() { return *service_; }

private:
    App app_;
    std::unique_ptr<Service> service_;
};

// An application on the fake platform whose start has run (its window "main" made). Services under test
// are called as the bridge calls them from that window, and the UI-thread work they post runs after each
// call.
class RunningAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppBuilder builder;
        builder.setup([](AppHandle app) {
            app.exit(0);
            return Result<void>();
        });
        app_.emplace(std::move(std::move(builder).build(testing::make_test_context(),
                                                        std::make_unique<testing::FakeBackend>(platform_)))
                         .value());
        ASSERT_EQ(app_->run(), 0);
    }

    // The answer's value, or {"error": message}.
    nlohmann::json call(Service& service, const std::string& command, nlohmann::json args) {
        bridge::Invoke invoke;
        invoke.command = "plugin:" + std::string(service.name()) + "|" + command;
        invoke.command_name = command;
        invoke.payload = std::move(args);
        invoke.window_label = invoke.webview_label = "main";
        std::string answer = "no answer";
        invoke.respond =
            bridge::Responder([&answer](bridge::InvokeAnswer given) { answer = testing::describe(given); });
        EXPECT_TRUE(testing::run_command(service, invoke)) << command;
        platform_->run_posted_tasks();
        if (answer.rfind("error: ", 0) == 0)
            return {{"error", answer.substr(7)}};
        return nlohmann::json::parse(answer);
    }

    std::shared_ptr<testing::FakeBackend::Log> platform_ = std::make_shared<testing::FakeBackend::Log>();
    std::optional<App> app_;
};

} // namespace kovel::shell
