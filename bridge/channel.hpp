#pragma once

#include "bridge/invoke.hpp"
#include "common/result.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace kovel::bridge {

using ChannelBody = std::variant<std::string, Bytes>; // JSON text or raw bytes

// Bodies waiting for page script to fetch them, by data id. Shared by every web view of the process.
class ChannelData {
public:
    std::uint32_t store(ChannelBody body);
    std::optional<ChannelBody> take(std::uint32_t data_id);

private:
    std::atomic<std::uint32_t> next_id_{0};
    std::mutex mutex_;
    std::map<std::uint32_t, ChannelBody> bodies_;
};

// Evaluates script in the web view with this label, from any thread.
using ScriptSink = std::function<void(const std::string& webview_label, std::string script)>;

// Script that fetches the body stored under `data_id` and passes it to callback `callback_id`,
// wrapped as {message, id: index} when an index is given, alone otherwise.
std::string channel_delivery_script(std::uint32_t data_id, std::uint32_t callback_id,
                                    std::optional<std::uint64_t> index);

// A page-side receiver that a command took as an argument; messages arrive in order of their index.
class Channel {
public:
    Channel(std::uint32_t id, std::string webview_label, std::shared_ptr<ChannelData> data, ScriptSink sink)
        : state_(std::make_shared<State>(id, std::move(webview_label), std::move(data), std::move(sink))) {}

    // Parses the wire form "__CHANNEL__:<id>".
    static Result<std::uint32_t> parse_id(std::string_view text);

    std::uint32_t id() const { return state_->id; }
    void send(const nlohmann::json& message) const;
    void send_bytes(Bytes bytes) const;

private:
    void send_body(ChannelBody body) const;

    struct State {
        State(std::uint32_t i, std::string label, std::shared_ptr<ChannelData> d, ScriptSink s)
            : id(i), webview_label(std::move(label)), data(std::move(d)), sink(std::move(s)) {}
        std::uint32_t id;
        std::string webview_label;
        std::shared_ptr<ChannelData> data;
        ScriptSink sink;
        std::atomic<std::uint64_t> next_index{0};
    };
    std::shared_ptr<State> state_;
};

// A channel as a command's argument: its wire form "__CHANNEL__:<id>", decoded.
struct ChannelId {
    std::uint32_t value;
};

template <> struct ArgDecoder<ChannelId> {
    static Result<ChannelId> decode(const nlohmann::json& value) {
        return ChannelId{TRY(Channel::parse_id(TRY(ArgDecoder<std::string>::decode(value))))};
    }
};

} // namespace kovel::bridge
