/*
 * Packs a later launch's folder and arguments into one NUL-ended string and unpacks it again, with
 * an optional token behind that NUL. The two readers take the same bytes independently:
 * parse_handoff_payload stops at the first NUL and read_activation_token starts after it. Tokens
 * are checked both when written and when read.
 */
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
    // For "/a|x|y" the bars at 2 and 4 yield "x", then "y", and the missing third bar ends the
    // loop. "/a|" yields one empty argument, while text without a bar yields none.
    while (bar != std::string::npos) {
        size_t next = text.find('|', bar + 1);
        handoff.arguments.push_back(
            text.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1));
        bar = next;
    }
    return handoff;
}

std::string checked_activation_token(std::string_view token) {
    // all_of accepts an empty range, so emptiness needs its own test below.
    const bool printable =
        std::ranges::all_of(token, [](char c) { return c > ' ' && c < '\x7f'; }); // no space, no control
    if (token.empty() || token.size() > kMaxActivationToken || !printable)
        return {};
    return std::string(token);
}

std::string append_activation_token(std::string payload, std::string_view token) {
    payload += checked_activation_token(token);
    payload.push_back('\0');
    return payload;
}

std::string read_activation_token(std::span<const std::uint8_t> message) {
    auto payload_end = std::find(message.begin(), message.end(), std::uint8_t{0});
    if (payload_end == message.end())
        return {};
    auto token_begin = payload_end + 1;
    // If nothing follows the payload's NUL, token_begin is already the end; returning here keeps
    // it from being dereferenced.
    auto token_end = std::find(token_begin, message.end(), std::uint8_t{0});
    if (token_end == message.end()) // a token is always ended by its NUL
        return {};
    return checked_activation_token(
        {reinterpret_cast<const char*>(&*token_begin), static_cast<size_t>(token_end - token_begin)});
}

} // namespace kovel::services::single_instance
