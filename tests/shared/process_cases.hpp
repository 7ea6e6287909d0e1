#pragma once

// The process service's cases that hold on both sides: its commands against a running application over a
// fake backend.

#include "services/info/info.hpp"
#include "shell/app.hpp"
#include "tests/shared/service_commands.hpp"
#include "tests/unit/config/test_context.hpp"
#include "tests/unit/shell/fakes.hpp"

#include <gtest/gtest.h>

namespace kovel::services::info {
namespace {

class ProcessCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(app);
        ASSERT_TRUE(service->init(app->handle(), nullptr));
    }

    // Calls a command as the bridge would and gives its answer.
    std::string call(const std::string& command, nlohmann::json args) {
        bridge::Invoke invoke;
        invoke.command = "plugin:process|" + command;
        invoke.command_name = command;
        invoke.payload = std::move(args);
        invoke.window_label = invoke.webview_label = "main";
        std::string answer = "no answer";
        invoke.respond = bridge::Responder([&](bridge::InvokeAnswer a) { answer = testing::describe(a); });
        EXPECT_TRUE(testing::run_command(*service, invoke));
        return answer;
    }

    Result<shell::App> app = shell::AppBuilder().build(
        testing::make_test_context(),
        std::make_unique<testing::FakeBackend>(std::make_shared<testing::FakeBackend::Log>()));
    std::unique_ptr<shell::Service> service = make_process_service();
};

TEST_F(ProcessCommands, ExitEndsTheEventLoopOrAtOnceTheProcessWhenTheLoopIsGone) {
    EXPECT_EQ(call("exit", {{"code", 5}}), "null");
    EXPECT_EQ(app->run(), 5);
    // Nothing is left to end the process with the asked code, so the command does it.
    EXPECT_EXIT(call("exit", {{"code", 9}}), ::testing::ExitedWithCode(9), "");
}

TEST_F(ProcessCommands, RestartEndsTheEventLoopWithTheRestartCodeAndMarksTheRestart) {
    EXPECT_FALSE(app->handle().state<RestartRequest>());
    EXPECT_EQ(call("restart", nullptr), "null");
    EXPECT_EQ(app->run(), kRestartExitCode);
    EXPECT_TRUE(app->handle().state<RestartRequest>());
}

TEST_F(ProcessCommands, ExitCodeMustBeASigned32BitInteger) {
    EXPECT_EQ(call("exit", nlohmann::json::object()), "error: command exit missing required key code");
    EXPECT_EQ(
        call("exit", {{"code", 2147483648LL}}).rfind("error: invalid args `code` for command `exit`: ", 0),
        0u);
}

} // namespace
} // namespace kovel::services::info
