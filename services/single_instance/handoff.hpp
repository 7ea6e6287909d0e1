#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kovel::services::single_instance {

// What a later launch hands to the running instance.
struct Handoff {
    std::string working_directory;
    std::vector<std::string> arguments; // the program path first
    // What the desktop gave the later launch so that a window may come to the front (a Wayland activation
    // token or an X11 startup notification id), checked; empty when none. Only the Linux transport carries
    // it, beside the payload.
    std::string activation_token;
};

// The longest activation token passed on; desktops make tokens of a few dozen characters.
inline constexpr std::size_t kMaxActivationToken = 256;

// `token` when it may be an activation token, which is untrusted input: 1 to kMaxActivationToken
// printable ASCII characters other than space. Anything else gives an empty token.
std::string checked_activation_token(std::string_view token);

// The wire form: the working directory, "|", the arguments joined with "|", then one NUL byte.
// Nothing is escaped, so a "|" inside an argument splits it on the receiving side.
std::string build_handoff_payload(std::string_view working_directory,
                                  const std::vector<std::string>& arguments);

// Reads a payload up to its first NUL byte; invalid UTF-8 becomes U+FFFD. The activation token stays empty.
Handoff parse_handoff_payload(std::span<const std::uint8_t> payload);

// The Linux transport's message: the payload as built above, then the activation token (checked; empty when
// there is none) and one more NUL. What is read as the payload ends at its own NUL, so it stays exactly the
// payload; an instance that knows no token reads a message as before.
std::string append_activation_token(std::string payload, std::string_view token);
// The token after the payload's NUL, checked; empty when the message has none (it came from a launch that
// sends no token) or it is not a token.
std::string read_activation_token(std::span<const std::uint8_t> message);

} // namespace kovel::services::single_instance
