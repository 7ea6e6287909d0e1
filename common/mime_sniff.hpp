#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace kovel {

// Recognises a body by its leading bytes (HTML tags, image, font, archive and document signatures).
// Returns nothing when no signature matches.
std::optional<std::string_view> sniff_mime_type(std::span<const unsigned char> body);

} // namespace kovel
