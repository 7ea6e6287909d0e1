#pragma once

// Text at the edge of the Windows API (Windows only).

#include <string>
#include <string_view>

namespace kovel::platform::win32 {

// UTF-8 as the wide functions take it; invalid UTF-8 becomes U+FFFD first.
std::wstring to_utf16(std::string_view utf8);

// Text from the wide functions as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view utf16);

// Whether the text holds no unpaired surrogate, so that it converts to UTF-8 unchanged.
bool is_valid_utf16(std::wstring_view utf16);

} // namespace kovel::platform::win32
