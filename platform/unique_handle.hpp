#pragma once

// Sole ownership of one operating-system handle (a file descriptor, a Windows handle or registry key):
// closed when the owner goes, moved but never copied.

#include <utility>

namespace kovel::platform {

// Traits: `using Native = ...;`, `static Native invalid()`, `static bool is_valid(Native)` and
// `static void close(Native)`.
template <class Traits> class UniqueHandle {
public:
    using Native = typename Traits::Native;

    UniqueHandle() = default;
    explicit UniqueHandle(Native handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    Native get() const { return handle_; }
    explicit operator bool() const { return Traits::is_valid(handle_); }

    // Hands the handle over, for a close whose result counts; the owner then holds nothing.
    Native release() { return std::exchange(handle_, Traits::invalid()); }

    // Closes the handle held (if any) and takes `handle` instead.
    void reset(Native handle = Traits::invalid()) {
        Native old = std::exchange(handle_, handle);
        if (Traits::is_valid(old))
            Traits::close(old);
    }

private:
    Native handle_ = Traits::invalid();
};

} // namespace kovel::platform
