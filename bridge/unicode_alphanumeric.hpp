#pragma once

namespace kovel::bridge {

// Alphabetic or numeric in the Unicode sense: the Alphabetic property, or a number category (Nd, Nl,
// No). The table is generated at build time from the system's Unicode Character Database.
bool is_unicode_alphanumeric(char32_t c);

} // namespace kovel::bridge
