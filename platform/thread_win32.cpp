#include "platform/error.hpp"
#include "platform/thread.hpp"
#include "platform/win32/handle.hpp"

namespace kovel::platform {
namespace {

DWORD WINAPI run_job(void* data) {
    (*static_cast<const std::function<void()>*>(data))();
    return 0;
}

} // namespace

// The name stays unused: naming threads needs a newer Windows than the program asks for.
Result<void> run_on_own_stack(std::size_t stack_size, std::string_view, const std::function<void()>& work) {
    win32::Handle thread(::CreateThread(nullptr, stack_size, &run_job,
                                        const_cast<std::function<void()>*>(&work),
                                        STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread)
        return last_os_error();
    ::WaitForSingleObject(thread.get(), INFINITE);
    return {};
}

} // namespace kovel::platform
