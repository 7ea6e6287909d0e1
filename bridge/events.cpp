/*
 * Keeps a native registry of page listeners and mirrors it in each web view through generated
 * scripts. Listening records the entry and then installs the handler in the page; emitting picks
 * the matching ids per web view and has the page call them with the event. The registry is guarded
 * by one mutex, which is released before any script goes to the sink, so a sink that calls back
 * into this class does not deadlock. Event names are checked before they are used as keys or put
 * into a script.
 */
#include "bridge/events.hpp"

#include "bridge/invoke.hpp"
#include "bridge/names.hpp"
#include "bridge/unicode_alphanumeric.hpp"
#include "common/text.hpp"

#include <array>

namespace kovel::bridge {
namespace {

using Kind = EventTarget::Kind;

// to_json() indexes this table by the enum's value, so the rows must stay in the order of Kind.
constexpr std::array<std::pair<Kind, std::string_view>, 6> kKindNames{
    {{Kind::Any, "Any"},
     {Kind::AnyLabel, "AnyLabel"},
     {Kind::App, "App"},
     {Kind::Window, "Window"},
     {Kind::Webview, "Webview"},
     {Kind::WebviewWindow, "WebviewWindow"}}};

std::string event_json(const std::string& event) {
    return json_text(event);
}

} // namespace

Result<EventTarget> EventTarget::from_json(const nlohmann::json& value) {
    if (!value.is_object())
        return invalid_type(value, "internally tagged enum EventTarget");
    auto kind = value.find("kind");
    if (kind == value.end())
        return make_error("missing field `kind`");
    if (!kind->is_string())
        return invalid_type(*kind, "a string");
    EventTarget target;
    bool known = false;
    // The comparison is case-sensitive: "window" is an unknown variant, "Window" is not.
    for (auto [k, name] : kKindNames)
        if (*kind == name) {
            target.kind = k;
            known = true;
        }
    if (!known)
        return make_error(
            "unknown variant `" + kind->get<std::string>() +
            "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`");
    // A label sent with Any or App is ignored and stays empty, so that two App targets compare
    // equal.
    if (target.has_label()) {
        auto label = value.find("label");
        if (label == value.end())
            return make_error("missing field `label`");
        if (!label->is_string())
            return invalid_type(*label, "a string");
        target.label = label->get<std::string>();
    }
    return target;
}

nlohmann::json EventTarget::to_json() const {
    nlohmann::json out = {{"kind", std::string(kKindNames[static_cast<size_t>(kind)].second)}};
    if (has_label())
        out["label"] = label;
    return out;
}

bool is_valid_event_name(std::string_view name) {
    // Malformed UTF-8 is refused first: the repaired text differs from the input. The loop below
    // can then step through whole sequences.
    if (to_valid_utf8(name) != name)
        return false;
    for (size_t at = 0; at < name.size();) {
        const Utf8Sequence sequence = decode_utf8(name.substr(at));
        at += sequence.length;
        const char32_t c = sequence.code_point;
        if (!is_unicode_alphanumeric(c) && c != '-' && c != '/' && c != ':' && c != '_')
            return false;
    }
    return true;
}

Result<std::uint32_t> Events::listen(const std::string& webview_label, const std::string& event,
                                     EventTarget target, std::uint32_t handler) {
    if (!is_valid_event_name(event))
        return make_error(std::string(kInvalidEventNameMessage));
    std::uint32_t id = next_id_.fetch_add(1);
    // The JSON has to be made here, because the target is moved into the registry below.
    std::string target_json = json_text(target.to_json());
    {
        std::lock_guard lock(mutex_);
        listeners_[webview_label][event].push_back({id, std::move(target)});
    }
    std::string object = "window['" + std::string(names::kListenersObject) + "']";
    std::string name = event_json(event);
    // The objects have no prototype, so an event named "constructor" does not find an inherited
    // member. The entry is configurable because otherwise the delete that unlisten() sends could
    // not remove it.
    sink_(webview_label, "(function () { if (!" + object + ") { Object.defineProperty(window, '" +
                             std::string(names::kListenersObject) +
                             "', {value: Object.create(null)}); } if (!" + object + "[" + name + "]) { " +
                             object + "[" + name + "] = Object.create(null); } Object.defineProperty(" +
                             object + "[" + name + "], " + std::to_string(id) +
                             ", {value: {target: " + target_json + ", handler: window['_" +
                             std::to_string(handler) + "']}, configurable: true}); })()");
    return id;
}

// An unknown web view, event or id is not an error: nothing is erased, the script still goes out
// and finds nothing to delete, and the call succeeds.
Result<void> Events::unlisten(const std::string& webview_label, const std::string& event,
                              std::uint32_t event_id) {
    if (!is_valid_event_name(event))
        return make_error(std::string(kInvalidEventNameMessage));
    {
        std::lock_guard lock(mutex_);
        if (auto view = listeners_.find(webview_label); view != listeners_.end())
            if (auto named = view->second.find(event); named != view->second.end())
                std::erase_if(named->second, [&](const Listener& l) { return l.id == event_id; });
    }
    std::string object = "window['" + std::string(names::kListenersObject) + "']";
    std::string name = event_json(event);
    // The && guards against a page where no listener was ever installed, for instance after a
    // reload.
    sink_(webview_label, "(function () { const listeners = " + object + " && " + object + "[" + name +
                             "]; if (listeners) { delete listeners[" + std::to_string(event_id) +
                             "]; } })()");
    return {};
}

Result<void> Events::emit(const std::string& event, const nlohmann::json& payload,
                          const TargetFilter& filter) {
    if (!is_valid_event_name(event))
        return make_error("only alphanumeric, '-', '/', ':', '_' permitted for event names: " + event);
    // The ids are collected under the lock and sent after it. A listener removed in between may
    // therefore still be named in a script.
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> deliveries;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [webview, events] : listeners_) {
            auto named = events.find(event);
            if (named == events.end())
                continue;
            std::vector<std::uint32_t> ids;
            // The filter runs with the mutex held, so it must not call back into this class.
            // Listeners for Any skip it and get the event whatever its target.
            for (const auto& listener : named->second)
                if (!filter || listener.target.kind == Kind::Any || filter(listener.target))
                    ids.push_back(listener.id);
            if (!ids.empty())
                deliveries.emplace_back(webview, std::move(ids));
        }
    }
    std::string event_object = "{event: " + event_json(event) + ", payload: " + json_text(payload) + "}";
    // One script per web view carries all its ids, for example [1,4], so the payload is sent once
    // to each view rather than once per listener.
    for (auto& [webview, ids] : deliveries)
        sink_(webview, "window['" + std::string(names::kListenersFunction) + "'](" + event_object + ", " +
                           nlohmann::json(ids).dump() + ")");
    return {};
}

Result<void> Events::emit_to(const EventTarget& target, const std::string& event,
                             const nlohmann::json& payload) {
    switch (target.kind) {
    case Kind::Any:
        return emit(event, payload);
    case Kind::AnyLabel:
        // For label "main" this reaches listeners on Window "main" and Webview "main" alike, but
        // not those on App, which have no label.
        return emit(event, payload, [&](const EventTarget& listener) {
            return listener.has_label() && listener.label == target.label;
        });
    default:
        // Both kind and label must be equal: an event for Window "main" does not reach a listener
        // on WebviewWindow "main". The captured target stays valid because emit() uses the filter
        // before it returns.
        return emit(event, payload, [&](const EventTarget& listener) { return listener == target; });
    }
}

// The listener may live in any web view; what counts is the window it targets. Listeners for Any,
// AnyLabel or Webview do not hold a window open, even with the same label.
bool Events::keeps_window_open(const std::string& window_label, const std::string& event) const {
    std::lock_guard lock(mutex_);
    for (const auto& [webview, events] : listeners_) {
        auto named = events.find(event);
        if (named == events.end())
            continue;
        for (const auto& listener : named->second)
            if ((listener.target.kind == Kind::Window || listener.target.kind == Kind::WebviewWindow) &&
                listener.target.label == window_label)
                return true;
    }
    return false;
}

// Drops only the native entries and sends no script, as the page is gone. Without this, emit()
// would go on addressing the label.
void Events::forget(const std::string& webview_label) {
    std::lock_guard lock(mutex_);
    listeners_.erase(webview_label);
}

} // namespace kovel::bridge
