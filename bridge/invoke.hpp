#pragma once

#include "common/http_message.hpp"
#include "common/result.hpp"
#include "config/acl.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kovel::bridge {

using Bytes = std::vector<std::uint8_t>;

// What a command answers: a JSON value, raw bytes, or an error value (in practice a message string).
struct InvokeError {
    nlohmann::json value;
};
// A success that is JSON text already (no need to parse and print it again).
struct JsonText {
    std::string text;
};
using InvokeAnswer = std::variant<nlohmann::json, Bytes, InvokeError, JsonText>;

// Delivers one answer to the caller; later calls are ignored, so a command answers exactly once.
class Responder {
public:
    using Deliver = std::function<void(InvokeAnswer)>;

    Responder() = default;
    explicit Responder(Deliver deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

    void operator()(InvokeAnswer answer) const {
        if (state_ && !state_->answered.exchange(true))
            state_->deliver(std::move(answer));
    }

private:
    struct State {
        explicit State(Deliver d) : deliver(std::move(d)) {}
        Deliver deliver;
        std::atomic<bool> answered{false};
    };
    std::shared_ptr<State> state_;
};

// Turns one JSON argument into a C++ value; the error message says what was expected.
template <class T> struct ArgDecoder;

// One call of a native command by page script.
struct Invoke {
    std::string command;      // the full name, e.g. "plugin:window-state|filename"
    std::string command_name; // the part a service knows, e.g. "filename"
    std::variant<nlohmann::json, Bytes> payload;
    HttpHeaders headers;
    config::CallOrigin origin = config::CallOrigin::local();
    std::string window_label;
    std::string webview_label;
    Responder respond;

    // The named argument `key`, decoded; errors carry the page-facing texts.
    template <class T> Result<T> arg(std::string_view key) const {
        auto decoded = ArgDecoder<T>::decode(*TRY(raw_arg(key, is_optional<T>::value)));
        if (!decoded)
            return invalid_arg(key, decoded.error().message);
        return decoded;
    }

    // The error of argument `key` when its value is not what the command takes.
    Error invalid_arg(std::string_view key, const std::string& message) const;

    const Bytes* bytes() const { return std::get_if<Bytes>(&payload); }

    void resolve(nlohmann::json value) const { respond(std::move(value)); }
    void resolve_bytes(Bytes bytes) const { respond(std::move(bytes)); }
    void reject(std::string message) const { respond(InvokeError{std::move(message)}); }
    // Answers with what a command produced: an Error, or a Result that holds one, rejects with its message;
    // a Result's value is answered like any other value: bytes and JSON text as they are, an empty optional
    // (and the value of a Result<void>) as null, anything else as its JSON.
    template <class T> void answer(T value) const {
        if constexpr (std::is_same_v<T, Error>) {
            reject(std::move(value.message));
        } else if constexpr (is_result<T>::value) {
            if (!value)
                reject(value.error().message);
            else if constexpr (std::is_same_v<T, Result<void>>)
                resolve(nullptr);
            else
                answer(std::move(value).value());
        } else if constexpr (std::is_same_v<T, JsonText> || std::is_same_v<T, Bytes>) {
            respond(std::move(value));
        } else if constexpr (is_optional<T>::value) {
            if (value)
                answer(std::move(*value));
            else
                resolve(nullptr);
        } else {
            resolve(nlohmann::json(std::move(value)));
        }
    }

private:
    template <class T> struct is_optional : std::false_type {};
    template <class T> struct is_optional<std::optional<T>> : std::true_type {};
    template <class T> struct is_result : std::false_type {};
    template <class T> struct is_result<Result<T>> : std::true_type {};

    // The JSON value under `key`, or null when an optional key is absent.
    Result<const nlohmann::json*> raw_arg(std::string_view key, bool optional) const;
};

// JSON text of a value; strings that are not valid UTF-8 get U+FFFD instead of failing.
std::string json_text(const nlohmann::json& value);

// Describes a JSON value for decoder messages: "integer `5`", "string \"x\"", "null".
std::string describe_json(const nlohmann::json& value);
Error invalid_type(const nlohmann::json& value, std::string_view expected);

template <> struct ArgDecoder<nlohmann::json> {
    static Result<nlohmann::json> decode(const nlohmann::json& value) { return value; }
};

template <> struct ArgDecoder<std::string> {
    static Result<std::string> decode(const nlohmann::json& value) {
        if (!value.is_string())
            return invalid_type(value, "a string");
        return value.get<std::string>();
    }
};

template <> struct ArgDecoder<bool> {
    static Result<bool> decode(const nlohmann::json& value) {
        if (!value.is_boolean())
            return invalid_type(value, "a boolean");
        return value.get<bool>();
    }
};

template <class T>
requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)struct ArgDecoder<T> {
    static Result<T> decode(const nlohmann::json& value) {
        if (value.is_number_unsigned()) {
            auto number = value.get<std::uint64_t>();
            if (number <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return static_cast<T>(number);
        } else if (value.is_number_integer()) {
            auto number = value.get<std::int64_t>();
            if (number >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
                (number < 0 || static_cast<std::uint64_t>(number) <= std::numeric_limits<T>::max()))
                return static_cast<T>(number);
        }
        if (value.is_number_integer())
            return make_error(describe_json(value) + " is out of range");
        return invalid_type(value, std::is_signed_v<T> ? "an integer" : "an unsigned integer");
    }
};

template <> struct ArgDecoder<double> {
    static Result<double> decode(const nlohmann::json& value) {
        if (!value.is_number())
            return invalid_type(value, "a number");
        return value.get<double>();
    }
};

template <class T> struct ArgDecoder<std::optional<T>> {
    static Result<std::optional<T>> decode(const nlohmann::json& value) {
        if (value.is_null())
            return std::optional<T>();
        return std::optional<T>(TRY(ArgDecoder<T>::decode(value)));
    }
};

template <class T> struct ArgDecoder<std::vector<T>> {
    static Result<std::vector<T>> decode(const nlohmann::json& value) {
        if (!value.is_array())
            return invalid_type(value, "a sequence");
        std::vector<T> out;
        out.reserve(value.size());
        for (const auto& item : value)
            out.push_back(TRY(ArgDecoder<T>::decode(item)));
        return out;
    }
};

} // namespace kovel::bridge
