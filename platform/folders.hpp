#pragma once

// The user's standard folders. On Linux they follow the XDG base-directory rules: a variable counts only
// when it holds an absolute path, and the fallbacks lie in the home folder, which is $HOME when that is
// absolute, else the home folder of the user's account. On Windows they are the known folders.

#include "common/result.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace kovel::platform {

// The user's home folder: $HOME when it is absolute, else the account's, on Linux; the user's profile
// folder on Windows.
Result<std::filesystem::path> home_folder();

// Settings that follow the user: $XDG_CONFIG_HOME (~/.config), roaming application data on Windows.
Result<std::filesystem::path> config_folder();

// Data kept on this machine: $XDG_DATA_HOME (~/.local/share), local application data on Windows.
Result<std::filesystem::path> data_folder();

// Data that may be thrown away: $XDG_CACHE_HOME (~/.cache), local application data on Windows.
Result<std::filesystem::path> cache_folder();

// Sockets and other files that live as long as the user's session: $XDG_RUNTIME_DIR on Linux (no
// fallback: the variable must name it); Windows has no such folder and answers an error.
Result<std::filesystem::path> runtime_folder();

// Programs installed for the user alone: $XDG_BIN_HOME (~/.local/bin) on Linux; Windows has no such
// folder and answers an error.
Result<std::filesystem::path> executables_folder();

// Fonts: the user's own, "fonts" in the data folder, on Linux; the system's Fonts known folder on Windows.
Result<std::filesystem::path> fonts_folder();

// Temporary files: $TMPDIR when it is absolute, else /tmp, on Linux; on Windows the folder GetTempPath2W
// (else GetTempPathW) reports, with its closing backslash, or an empty path when Windows cannot say.
std::filesystem::path temporary_folder();

// The user's folders that the desktop names by purpose.
enum class UserFolder { Desktop, Documents, Download, Music, Pictures, PublicShare, Templates, Videos };

// Where the desktop keeps the user's folder of this kind, when it has one: the XDG user directories on
// Linux, the known folders on Windows.
std::optional<std::filesystem::path> user_folder(UserFolder folder);

// A path as UTF-8 text, for pages and text files: converted from UTF-16 on Windows; on Linux its bytes,
// with what is not UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

} // namespace kovel::platform
