/*
 * Turns native window changes into named JSON events and hands them to the listeners they concern.
 * The builder functions only assemble a PageEvent; emit then passes its name and payload to
 * Events, with a predicate that picks targets by the event's audience. Drag events are built
 * through drag, which widens the audience, while the others keep the default.
 */
#include "bridge/window_events.hpp"

namespace kovel::bridge::window_events {
namespace {

nlohmann::json position(std::int32_t x, std::int32_t y) {
    return {{"x", x}, {"y", y}};
}

nlohmann::json size(std::uint32_t width, std::uint32_t height) {
    return {{"width", width}, {"height", height}};
}

PageEvent drag(std::string_view event, nlohmann::json payload) {
    return {name(event), std::move(payload), Audience::AnyLabeled};
}

} // namespace

std::string name(std::string_view event) {
    return "kovel://" + std::string(event);
}

PageEvent resized(std::uint32_t width, std::uint32_t height) {
    return {name("resize"), size(width, height)};
}

PageEvent moved(std::int32_t x, std::int32_t y) {
    return {name("move"), position(x, y)};
}

PageEvent close_requested() {
    return {name("close-requested"), nullptr};
}

PageEvent destroyed() {
    return {name("destroyed"), nullptr};
}

PageEvent focus_changed(bool focused) {
    return {name(focused ? "focus" : "blur"), nullptr};
}

PageEvent scale_changed(double scale_factor, std::uint32_t width, std::uint32_t height) {
    // Each inner list is a pair that starts with a string, so the JSON library builds an object:
    // 1.5, 800 and 600 give {"scaleFactor": 1.5, "size": {"width": 800, "height": 600}}.
    return {name("scale-change"), {{"scaleFactor", scale_factor}, {"size", size(width, height)}}};
}

PageEvent theme_changed(bool dark) {
    return {name("theme-changed"), dark ? "dark" : "light"};
}

PageEvent drag_entered(const std::vector<std::string>& paths, std::int32_t x, std::int32_t y) {
    return drag("drag-enter", {{"paths", paths}, {"position", position(x, y)}});
}

PageEvent drag_moved(std::int32_t x, std::int32_t y) {
    return drag("drag-over", {{"position", position(x, y)}});
}

PageEvent dropped(const std::vector<std::string>& paths, std::int32_t x, std::int32_t y) {
    return drag("drag-drop", {{"paths", paths}, {"position", position(x, y)}});
}

PageEvent drag_left() {
    return drag("drag-leave", nullptr);
}

void emit(Events& events, const std::string& label, const PageEvent& event) {
    (void)events.emit(event.name, event.payload, [&](const EventTarget& target) {
        // The target's kind is ignored here, but one without a label never matches, even if
        // `label` is empty.
        if (event.audience == Audience::AnyLabeled)
            return target.has_label() && target.label == label;
        // The label alone is not enough: a target of another kind that names the same label is
        // passed over.
        return (target.kind == EventTarget::Kind::Window ||
                target.kind == EventTarget::Kind::WebviewWindow) &&
               target.label == label;
    });
}

} // namespace kovel::bridge::window_events
