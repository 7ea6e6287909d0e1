#pragma once

// COM objects of the stand-in runtime, written against the C form of the SDK's interfaces: each object
// starts with its interface (a pointer to a table of functions), and a table is filled only in the slots
// the host uses; every other slot answers E_NOTIMPL (all slots share the x64 calling convention, so one
// function fits them all).

#ifndef CINTERFACE
#error "com_object.hpp needs the C form of the SDK's interfaces: define CINTERFACE before any include"
#endif

#include <WebView2.h>
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kovel::standin {

inline HRESULT STDMETHODCALLTYPE not_implemented() {
    return E_NOTIMPL;
}

// A counted reference to an object of the host or of the stand-in.
template <class Interface> class Ref {
public:
    Ref() = default;
    explicit Ref(Interface* shared) : pointer_(shared) {
        if (pointer_)
            pointer_->lpVtbl->AddRef(pointer_);
    }
    static Ref adopt(Interface* owned) {
        Ref ref;
        ref.pointer_ = owned;
        return ref;
    }
    Ref(const Ref& other) : Ref(other.pointer_) {}
    Ref(Ref&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~Ref() {
        if (pointer_)
            pointer_->lpVtbl->Release(pointer_);
    }
    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // A new reference for an out parameter.
    Interface* share() const {
        if (pointer_)
            pointer_->lpVtbl->AddRef(pointer_);
        return pointer_;
    }

private:
    Interface* pointer_ = nullptr;
};

// The base of every object: `Self` lists the interface ids it answers in `static constexpr const IID*
// interfaces[]` (they all share the one table, the most derived one) and defines `static const Table
// table`, made with `Object::filled`.
template <class Self, class Interface> struct Object {
    using Table = std::remove_const_t<std::remove_pointer_t<decltype(Interface::lpVtbl)>>;

    // The C form declares the pointer without const (mingw-w64's headers do not take CONST_VTABLE).
    Interface face{const_cast<Table*>(&Self::table)};
    std::atomic<ULONG> references{1};

    static Self* of(Interface* face) { return static_cast<Self*>(reinterpret_cast<Object*>(face)); }
    Interface* get() { return &face; }
    Ref<Interface> ref() { return Ref<Interface>(&face); }
    template <class Other> Other* as() { return reinterpret_cast<Other*>(&face); }

    static Table filled(void (*fill)(Table&)) {
        using Slot = HRESULT(STDMETHODCALLTYPE*)();
        static_assert(sizeof(Table) % sizeof(Slot) == 0);
        std::array<Slot, sizeof(Table) / sizeof(Slot)> slots;
        slots.fill(&not_implemented);
        Table table;
        std::memcpy(&table, slots.data(), sizeof table);
        table.QueryInterface = [](Interface* self, REFIID iid, void** out) -> HRESULT {
            *out = nullptr;
            if (!IsEqualIID(iid, IID_IUnknown)) {
                bool answered = false;
                for (const IID* known : Self::interfaces)
                    answered = answered || IsEqualIID(iid, *known);
                if (!answered)
                    return E_NOINTERFACE;
            }
            self->lpVtbl->AddRef(self);
            *out = self;
            return S_OK;
        };
        table.AddRef = [](Interface* self) -> ULONG { return ++of(self)->references; };
        table.Release = [](Interface* self) -> ULONG {
            const ULONG left = --of(self)->references;
            if (left == 0)
                delete of(self);
            return left;
        };
        fill(table);
        return table;
    }
};

// Text for the host in memory it frees with CoTaskMemFree.
inline LPWSTR co_text(std::wstring_view text) {
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy) {
        std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
        copy[text.size()] = L'\0';
    }
    return copy;
}

inline std::string utf8(std::wstring_view text) {
    if (text.empty())
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string converted(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), size,
                          nullptr, nullptr);
    return converted;
}

inline std::string utf8(LPCWSTR text) {
    return text ? utf8(std::wstring_view(text)) : std::string();
}

inline std::wstring utf16(std::string_view text) {
    if (text.empty())
        return {};
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring converted(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), size);
    return converted;
}

// A text that the host allocated for the stand-in, which frees it.
inline std::string taken_text(LPWSTR text) {
    std::string converted = utf8(text);
    ::CoTaskMemFree(text);
    return converted;
}

} // namespace kovel::standin
