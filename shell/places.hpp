#pragma once

#include <optional>
#include <string>

namespace kovel::shell {

// The user's folders that the desktop names by purpose.
enum class UserFolder { Desktop, Documents, Download, Music, Pictures, PublicShare, Templates, Videos };

// Where the desktop keeps the user's folder of this kind, when it has one.
std::optional<std::string> user_folder(UserFolder folder);

// The file of the running program.
std::optional<std::string> executable_path();

} // namespace kovel::shell
