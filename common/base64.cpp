#include "common/base64.hpp"

#include "common/fatal.hpp"

#include <algorithm>
#include <sodium.h>

namespace kovel {
namespace {

constexpr int variant = sodium_base64_VARIANT_ORIGINAL;

bool is_alphabet_symbol(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

std::string describe_symbol(char c, size_t offset) {
    auto byte = static_cast<unsigned char>(c);
    std::string symbol;
    if (byte > 0x20 && byte < 0x7F) {
        symbol = std::string("'") + c + "'";
    } else {
        constexpr std::string_view hex = "0123456789ABCDEF";
        symbol = std::string("0x") + hex[byte >> 4] + hex[byte & 0xF];
    }
    return symbol + " at offset " + std::to_string(offset);
}

// libsodium only says that decoding failed; this finds the reason for the message.
std::string explain_rejection(std::string_view text) {
    size_t data_end = 0;
    while (data_end < text.size() && is_alphabet_symbol(text[data_end]))
        ++data_end;
    for (size_t i = data_end; i < text.size(); ++i)
        if (text[i] != '=')
            return "Invalid symbol " + describe_symbol(text[i], i);
    // A lone symbol in the last group carries 6 bits, too few for a byte.
    if (data_end % 4 == 1)
        return "Invalid input length";
    size_t padding = text.size() - data_end;
    if (padding != (4 - data_end % 4) % 4)
        return "Invalid padding";
    return "Invalid last symbol " + describe_symbol(text[data_end - 1], data_end - 1) +
           ", unused bits are not zero";
}

} // namespace

void ensure_sodium_initialized() {
    static const bool initialized = sodium_init() >= 0;
    if (!initialized)
        fatal("libsodium could not be initialised");
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    ensure_sodium_initialized();
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
    text.pop_back(); // the terminating NUL that libsodium writes
    return text;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    ensure_sodium_initialized();
    // libsodium 1.0.18 reads every byte from 0x80 to 0xFF as "/", so such text never reaches it.
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return make_error(explain_rejection(text));
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    size_t length = 0;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          variant) != 0)
        return make_error(explain_rejection(text));
    bytes.resize(length);
    return bytes;
}

} // namespace kovel
