#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace kovel {

// What kind of failure an error is, for code that acts on it; the page only ever sees the message.
enum class ErrorKind {
    Other,
    System,    // the operating system refused; `system_code` holds its code
    Cancelled, // the work was asked to stop (its page went, the program is ending)
};

// An error whose message is the text that page script (or the user) receives.
struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::Other;
    std::uint32_t system_code = 0;
};

inline Error make_error(std::string message) {
    return Error{std::move(message)};
}

// A value or an Error. Operations that can fail return this instead of throwing.
template <class T> class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    // std::addressof: a value type may have a unary & of its own (COM pointers do, and it releases).
    T* operator->() { return std::addressof(value()); }
    const T* operator->() const { return std::addressof(value()); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const {
        assert(!ok());
        return std::get<1>(state_);
    }

private:
    std::variant<T, Error> state_;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const {
        assert(failed_);
        return error_;
    }

private:
    Error error_;
    bool failed_ = false;
};

namespace result_detail {
template <class T> T take_value(Result<T>&& result) {
    return std::move(result).value();
}
inline void take_value(Result<void>&&) {}
} // namespace result_detail

} // namespace kovel

// Propagates an error in one line: `auto value = TRY(expression);` gives the value of a Result<T> (nothing
// for a Result<void>), or returns its Error from the enclosing function. The GNU statement expression
// (GCC and clang) is marked __extension__ so that -Wpedantic accepts it; each use names its variable
// apart, so uses may nest.
#define TRY(...) KOVEL_TRY_AS(KOVEL_TRY_NAME(__COUNTER__), __VA_ARGS__)
#define KOVEL_TRY_NAME(counter) KOVEL_TRY_JOIN(kovel_try_result_, counter)
#define KOVEL_TRY_JOIN(prefix, counter) prefix##counter
#define KOVEL_TRY_AS(name, ...)                                                                              \
    __extension__({                                                                                          \
        auto name = (__VA_ARGS__);                                                                           \
        if (!name)                                                                                           \
            return name.error();                                                                             \
        ::kovel::result_detail::take_value(std::move(name));                                                 \
    })
