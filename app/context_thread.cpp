#include "app/context_thread.hpp"

#include "common/fatal.hpp"
#include "platform/thread.hpp"

#include <exception>
#include <optional>

namespace kovel::app {
namespace {

constexpr size_t kContextStackSize = size_t{8} * 1024 * 1024;

} // namespace

Result<config::AppContext>
create_context_on_thread(const std::function<Result<config::AppContext>()>& create) {
    std::optional<Result<config::AppContext>> result;
    auto started = platform::run_on_own_stack(kContextStackSize, "create-context", [&] {
        // An exception must not cross the thread's start routine: it becomes the failed creation it is.
        try {
            result.emplace(create());
        } catch (const std::exception& error) {
            result.emplace(make_error(error.what()));
        } catch (...) {
            result.emplace(make_error("unknown exception"));
        }
    });
    if (!started)
        fatal("unable to create thread with 8MiB stack: " + started.error().message);
    return std::move(*result);
}

} // namespace kovel::app
