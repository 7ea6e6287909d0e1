#include "services/single_instance/handoff.hpp"

#include "common/text.hpp"

#include <algorithm>

namespace kovel::services::single_instance {

std::string build_handoff_payload(std::string_view working_directory,
                                  const std::vector<std::string>& arguments) {
    std::string text = to_valid_utf8(working_directory);
    text += '|';
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            text += '|';
        text += to_valid_utf8(arguments[i]);
    }
    text.push_back('\0');
    return text;
}

Handoff parse_handoff_payload(std::span<const std::uint8_t> payload) {
    auto end = std::find(payload.begin(), payload.end(), std::uint8_t{0});
    std::string text = to_valid_utf8(
        {reinterpret_cast<const char*>(payload.data()), static_cast<size_t>(end - payload.begin())});
    Handoff handoff;
    size_t bar = text.find('|');
    handoff.working_directory = text.substr(0, bar);
    while (bar != std::string::npos) {
        size_t next = text.find('|', bar + 1);
        handoff.arguments.push_back(
            text.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1));
        bar = next;
    }
    return handoff;
}

} // namespace kovel::services::single_instance
