/*
 * Turns Windows error codes into errors with UTF-8 text, asking the system for the message and
 * trimming its end.
 */
#include "platform/error.hpp"
#include "platform/win32/strings.hpp"
#include "platform/win32/windows.hpp"

namespace kovel::platform {

Error os_error(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the function store a pointer in buffer, hence the cast;
    // inserts such as %1 stay as text, as no arguments are passed.
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                        FORMAT_MESSAGE_IGNORE_INSERTS,
                                    nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // A code without a message gives length 0; buffer is still null then, which LocalFree accepts.
    std::wstring message = length ? std::wstring(buffer, length) : std::wstring(L"Unknown error");
    ::LocalFree(buffer);
    // The system's messages end with a line break.
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
        message.pop_back();
    return Error{win32::to_utf8(message) + " (os error " + std::to_string(code) + ")", ErrorKind::System,
                 code};
}

Error last_os_error() {
    return os_error(::GetLastError());
}

} // namespace kovel::platform
