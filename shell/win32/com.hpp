#pragma once

// COM for the web-view host: interfaces by id, the strings that COM hands over, and handler objects made
// from lambdas. COM objects are released, never deleted through an interface, so the interfaces have no
// virtual destructor and our implementations of them are exempt from that warning.

#include "platform/win32/strings.hpp"
#include "platform/win32/windows.hpp"

#include <atomic>
#include <functional>
#include <objbase.h>
#include <string>
#include <utility>
#include <wrl/client.h>

namespace kovel::shell::win32 {

using Microsoft::WRL::ComPtr;

// `object` through another of its interfaces, or null. By the interface's id, as the WebView2 header
// defines them: mingw-w64 cannot link __uuidof for its interfaces.
template <class Wanted, class Object> ComPtr<Wanted> query(const ComPtr<Object>& object, const IID& iid) {
    ComPtr<Wanted> other;
    if (object)
        object.CopyTo(iid, reinterpret_cast<void**>(other.ReleaseAndGetAddressOf()));
    return other;
}

// A string that a COM call allocated for its caller, as UTF-8; the allocation is freed.
inline std::string take_string(LPWSTR text) {
    std::string utf8 = text ? platform::win32::to_utf8(text) : std::string();
    ::CoTaskMemFree(text);
    return utf8;
}

// A copy of `text` that a COM caller takes over and frees with CoTaskMemFree.
inline HRESULT give_string(const std::wstring& text, LPWSTR* out) {
    if (!out)
        return E_POINTER;
    *out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!*out)
        return E_OUTOFMEMORY;
    std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
    return S_OK;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
namespace detail {
// The handler interface with its Invoke carried out by a function of the same arguments.
template <class Interface, class Method> class Invoker;
template <class Interface, class... Arguments>
class Invoker<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Arguments...)> : public Interface {
public:
    using Function = std::function<HRESULT(Arguments...)>;
    HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override { return function_(arguments...); }

protected:
    explicit Invoker(Function function) : function_(std::move(function)) {}
    ~Invoker() = default;

private:
    Function function_;
};
} // namespace detail

// A handler object (`Interface` has one method, Invoke) that calls a function. The web view calls its
// handlers on the thread that registered them; the reference count is atomic all the same, as COM expects.
template <class Interface>
class Handler final : public detail::Invoker<Interface, decltype(&Interface::Invoke)> {
    using Base = detail::Invoker<Interface, decltype(&Interface::Invoke)>;

public:
    static ComPtr<Interface> make(const IID& iid, typename Base::Function function) {
        ComPtr<Interface> handler;
        handler.Attach(new Handler(iid, std::move(function)));
        return handler;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override {
        if (!out)
            return E_POINTER;
        if (asked == iid_ || asked == IID_IUnknown) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

private:
    Handler(const IID& iid, typename Base::Function function) : Base(std::move(function)), iid_(iid) {}
    ~Handler() = default;

    const IID& iid_;
    std::atomic<ULONG> references_{1};
};
#pragma GCC diagnostic pop

} // namespace kovel::shell::win32
