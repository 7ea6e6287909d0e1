/*
 * Runs a function on a new thread whose stack size the caller picks, and blocks until it returns.
 */
#include "platform/error.hpp"
#include "platform/thread.hpp"

#include <pthread.h>
#include <string>

namespace kovel::platform {
namespace {

struct Job {
    std::string name;
    const std::function<void()>* work;
};

void* run_job(void* data) {
    auto* job = static_cast<Job*>(data);
    // The kernel keeps at most 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), job->name.substr(0, 15).c_str());
    (*job->work)();
    return nullptr;
}

} // namespace

Result<void> run_on_own_stack(std::size_t stack_size, std::string_view name,
                              const std::function<void()>& work) {
    // The job lives on this stack and holds only a pointer to `work`; both stay valid because this
    // function does not return before the join.
    Job job{std::string(name), &work};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack_size);
    pthread_t thread;
    // pthread_create returns its error number rather than setting errno.
    int error = pthread_create(&thread, &attributes, &run_job, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return os_error(static_cast<std::uint32_t>(error));
    pthread_join(thread, nullptr);
    return {};
}

} // namespace kovel::platform
