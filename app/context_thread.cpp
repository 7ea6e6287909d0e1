#include "app/context_thread.hpp"

#include "common/fatal.hpp"

#include <cstring>
#include <exception>
#include <optional>
#include <pthread.h>

namespace kovel::app {
namespace {

constexpr size_t kContextStackSize = 8 * 1024 * 1024;

struct Job {
    const std::function<Result<config::AppContext>()>* create;
    std::optional<Result<config::AppContext>> result;
};

void* run_job(void* data) {
    auto* job = static_cast<Job*>(data);
#ifdef __linux__
    pthread_setname_np(pthread_self(), "create-context");
#endif
    // An exception must not cross the thread's start routine: it becomes the failed creation it is.
    try {
        job->result.emplace((*job->create)());
    } catch (const std::exception& error) {
        job->result.emplace(make_error(error.what()));
    } catch (...) {
        job->result.emplace(make_error("unknown exception"));
    }
    return nullptr;
}

} // namespace

Result<config::AppContext>
create_context_on_thread(const std::function<Result<config::AppContext>()>& create) {
    Job job{&create, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStackSize);
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, &run_job, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
    pthread_join(thread, nullptr);
    return std::move(*job.result);
}

} // namespace kovel::app
