/*
 * Shared pieces for reading a call's arguments and wording the errors that page script sees.
 * Looking up a key yields a pointer to its JSON value, a decoder turns that into a C++ value, and
 * a decoder's complaint is wrapped with the key and command name.
 */
#include "bridge/invoke.hpp"

namespace kovel::bridge {

std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string describe_json(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return "boolean `" + value.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string:
        return "string " + value.dump();
    case nlohmann::json::value_t::array:
        return "sequence";
    default:
        return "map";
    }
}

// Decoding 5 as a string gives "invalid type: integer `5`, expected a string".
Error invalid_type(const nlohmann::json& value, std::string_view expected) {
    return make_error("invalid type: " + describe_json(value) + ", expected " + std::string(expected));
}

// The pointer refers into this call's payload or to the static null, so it must not outlive the
// Invoke. A bytes payload is an error even for an optional key, while JSON that is not an object
// counts as having no keys.
Result<const nlohmann::json*> Invoke::raw_arg(std::string_view key, bool optional) const {
    static const nlohmann::json null_value;
    const auto* json = std::get_if<nlohmann::json>(&payload);
    if (!json)
        return make_error("command " + command_name + " expected a value for key " + std::string(key) +
                          " but the IPC call used a bytes payload");
    if (json->is_object()) {
        // A key that is present with null is returned as found; whether null is acceptable is left
        // to the decoder.
        auto found = json->find(key);
        if (found != json->end())
            return &*found;
    }
    if (optional)
        return &null_value;
    return make_error("command " + command_name + " missing required key " + std::string(key));
}

Error Invoke::invalid_arg(std::string_view key, const std::string& message) const {
    return make_error("invalid args `" + std::string(key) + "` for command `" + command_name +
                      "`: " + message);
}

} // namespace kovel::bridge
