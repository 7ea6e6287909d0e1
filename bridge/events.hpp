#pragma once

#include "bridge/channel.hpp"
#include "bridge/invoke.hpp"
#include "common/result.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kovel::bridge {

// Whom an event is for.
struct EventTarget {
    enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
    Kind kind = Kind::Any;
    std::string label; // for every kind but Any and App

    static Result<EventTarget> from_json(const nlohmann::json& value);
    nlohmann::json to_json() const;
    bool has_label() const { return kind != Kind::Any && kind != Kind::App; }
    bool operator==(const EventTarget&) const = default;
};

// Letters and digits of any script, "-", "/", ":" and "_"; the empty name passes.
bool is_valid_event_name(std::string_view name);
inline constexpr std::string_view kInvalidEventNameMessage =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`";

// Which page listeners an emission reaches, beside those whose target is Any.
using TargetFilter = std::function<bool(const EventTarget& listener_target)>;

// Page listeners of every web view, and delivery of events to them.
class Events {
public:
    explicit Events(ScriptSink sink) : sink_(std::move(sink)) {}

    // Records a listener of the page in `webview_label`, whose handler is callback `handler`; returns its id.
    Result<std::uint32_t> listen(const std::string& webview_label, const std::string& event,
                                 EventTarget target, std::uint32_t handler);
    Result<void> unlisten(const std::string& webview_label, const std::string& event, std::uint32_t event_id);

    // Sends an event to the page listeners that are for everyone or pass `filter` (none: all of them).
    Result<void> emit(const std::string& event, const nlohmann::json& payload,
                      const TargetFilter& filter = {});
    // Sends to the listeners `target` names: Any reaches all, AnyLabel any listener with that label,
    // other kinds listeners with an equal target.
    Result<void> emit_to(const EventTarget& target, const std::string& event, const nlohmann::json& payload);

    // Whether page script asked to decide itself when this window closes.
    bool keeps_window_open(const std::string& window_label, const std::string& event) const;
    // Forgets the listeners of a web view that is gone.
    void forget(const std::string& webview_label);

private:
    struct Listener {
        std::uint32_t id;
        EventTarget target;
    };

    std::atomic<std::uint32_t> next_id_{1};
    mutable std::mutex mutex_;
    // web view label -> event name -> listeners
    std::map<std::string, std::map<std::string, std::vector<Listener>, std::less<>>> listeners_;
    ScriptSink sink_;
};

template <> struct ArgDecoder<EventTarget> {
    static Result<EventTarget> decode(const nlohmann::json& value) { return EventTarget::from_json(value); }
};

} // namespace kovel::bridge
