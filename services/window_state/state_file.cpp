/*
 * Turns window states into JSON text and back, and reads and writes the file that holds it.
 * Reading is all or nothing: the text must be an object whose every value is a full state,
 * otherwise the result is an empty map. Writing creates the folder first and then replaces the
 * file in one step.
 */
#include "services/window_state/state_file.hpp"

#include "bridge/invoke.hpp"
#include "platform/files.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

namespace kovel::services::window_state {
namespace {

namespace fs = std::filesystem;

// Members in the order the file lists them.
std::string format_states(const WindowStates& states) {
    // Starts as an object, so that no states give "{}"; a default-constructed value would be
    // written as "null".
    auto file = nlohmann::ordered_json::object();
    for (const auto& [label, state] : states)
        file[label] = {
            {"width", state.width},
            {"height", state.height},
            {"x", state.x},
            {"y", state.y},
            {"prev_x", state.prev_x},
            {"prev_y", state.prev_y},
            {"maximized", state.maximized},
            {"visible", state.visible},
            {"decorated", state.decorated},
            {"fullscreen", state.fullscreen},
        };
    // A label that is not valid UTF-8 gets replacement characters; the default handler would throw
    // instead.
    return file.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Reads one member with the range of its type: integers that do not fit, fractions and other types fail.
template <class T> bool read_member(const nlohmann::json& object, const char* name, T& member) {
    auto found = object.find(name);
    if (found == object.end())
        return false;
    auto decoded = bridge::ArgDecoder<T>::decode(*found);
    if (!decoded)
        return false;
    // Assigned after the checks, so a failed read leaves the member as it was.
    member = *decoded;
    return true;
}

std::optional<WindowState> parse_state(const nlohmann::json& value) {
    WindowState state;
    // Stops at the first member that fails; a record with nine of the ten members is refused, and
    // the partly filled state is dropped.
    if (value.is_object() && read_member(value, "width", state.width) &&
        read_member(value, "height", state.height) && read_member(value, "x", state.x) &&
        read_member(value, "y", state.y) && read_member(value, "prev_x", state.prev_x) &&
        read_member(value, "prev_y", state.prev_y) && read_member(value, "maximized", state.maximized) &&
        read_member(value, "visible", state.visible) && read_member(value, "decorated", state.decorated) &&
        read_member(value, "fullscreen", state.fullscreen))
        return state;
    return std::nullopt;
}

// One bad entry discards the whole file: the windows then open as configured.
std::optional<WindowStates> parse_states(const std::string& text) {
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // fails the next check.
    auto file = nlohmann::json::parse(text, nullptr, false);
    if (!file.is_object())
        return std::nullopt;
    WindowStates states;
    for (const auto& [label, value] : file.items()) {
        auto state = parse_state(value);
        if (!state)
            return std::nullopt;
        states.emplace(label, *state);
    }
    return states;
}

} // namespace

WindowStates read_state_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    // Inserting no characters sets the fail bit, so a missing file and an empty one both end here.
    if (!(text << in.rdbuf()))
        return {};
    return parse_states(text.str()).value_or(WindowStates{});
}

Result<void> write_state_file(const fs::path& file, const WindowStates& states) {
    std::error_code error;
    // An existing folder is no error. On failure the old state file has not been touched.
    fs::create_directories(file.parent_path(), error);
    if (error)
        return make_error("could not create " + file.parent_path().string() + ": " + error.message());
    return platform::replace_file(file, format_states(states));
}

} // namespace kovel::services::window_state
