/*
 * Exercises two parts of start-up: what a second launch does to the running instance, and how the
 * application context is built on a separate thread. Fake windows record focus requests and
 * activation tokens, so nothing is shown on a desktop. Context creation is replaced by lambdas
 * that measure the stack, return an error or throw.
 */
#include "app/context_thread.hpp"
#include "app/hooks.hpp"
#include "app/startup.hpp"
#include "tests/unit/config/test_context.hpp"
#include "tests/unit/shell/fakes.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <pthread.h>

// This test program is a program variant of its own: its deployment values are the tests'.
namespace kovel::config {
Result<AppContext> create_app_context() {
    return build_app_context(testing::kTestDeployment, testing::test_splash_assets());
}
} // namespace kovel::config

namespace kovel::app {
namespace {

TEST(SecondLaunch, FocusesMainWithTheLaunchsTokenAndIgnoresTheCommandLine) {
    auto platform = std::make_shared<testing::FakeBackend::Log>();
    shell::AppBuilder builder;
    builder.setup([](shell::AppHandle app) {
        // Asking for exit during setup lets run() return 0 at once, while the window it created
        // stays readable in the shared log.
        app.exit(0);
        return Result<void>();
    });
    auto app = std::move(builder).build(testing::make_test_context(),
                                        std::make_unique<testing::FakeBackend>(platform));
    ASSERT_TRUE(app);

    on_second_launch(app->handle(), {"/usr/bin/kovel-connect", "--anything"}, "/tmp", "");
    EXPECT_TRUE(platform->windows.empty()); // no window yet: nothing to focus, nothing created

    ASSERT_EQ(app->run(), 0);
    on_second_launch(app->handle(), {}, "", "");
    EXPECT_EQ(platform->windows.at(0)->last_activation_token, "");
    on_second_launch(app->handle(), {"x"}, "/", "token-1");
    // Two, not three: the launch before run() found no window and was not remembered for later.
    EXPECT_EQ(platform->windows.at(0)->focus_requests, 2);
    EXPECT_EQ(platform->windows.at(0)->last_activation_token, "token-1");
}

TEST(ContextThread, BuildsTheContextOnAThreadWithAnEightMebibyteStack) {
    size_t stack_size = 0;
    auto context = create_context_on_thread([&]() -> Result<config::AppContext> {
        // Asks for the attributes of the running thread, so the size measured is the one it really
        // got.
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack_size);
        pthread_attr_destroy(&attributes);
        return config::build_app_context(testing::kTestDeployment, testing::test_splash_assets());
    });
    ASSERT_TRUE(context);
    EXPECT_EQ(context->identity().product_name, "Kovel Connect");
    EXPECT_GE(stack_size, 8u * 1024 * 1024);
}

TEST(ContextThread, PassesCreationErrorsBack) {
    auto context =
        create_context_on_thread([]() -> Result<config::AppContext> { return make_error("broken"); });
    ASSERT_FALSE(context);
    EXPECT_EQ(context.error().message, "broken");
}

TEST(ContextThreadDeathTest, AContextCreationThatThrowsEndsTheProgramWithCode101) {
    // The threadsafe style runs the test program again for the child process instead of only
    // forking, which suits code that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ProgramExtras extras;
    extras.create_context = []() -> Result<config::AppContext> { throw std::bad_alloc(); };
    EXPECT_EXIT(std::exit(run_program(extras)), ::testing::ExitedWithCode(101),
                "the generated application context failed during its creation: std::bad_alloc");
}

} // namespace
} // namespace kovel::app
