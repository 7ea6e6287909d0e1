#pragma once

// COM and the Windows Runtime on the calling thread (Windows only).

#include "platform/win32/windows.hpp"

#include <objbase.h>

namespace kovel::platform::win32 {

// Joins the calling thread to the multithreaded apartment for one scope, which COM objects and Windows
// Runtime classes both need. A thread already in an apartment keeps it, and can make the calls as well.
class ComScope {
public:
    ComScope() : result_(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (SUCCEEDED(result_))
            ::CoUninitialize();
    }
    // Success, or why COM cannot be used on this thread.
    HRESULT result() const { return result_ == RPC_E_CHANGED_MODE ? S_OK : result_; }

private:
    HRESULT result_;
};

} // namespace kovel::platform::win32
