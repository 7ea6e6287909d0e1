#pragma once

// The user's folders that Windows names by purpose (Windows only).

#include "common/result.hpp"

#include <filesystem>

namespace kovel::win32 {

enum class KnownFolder {
    RoamingAppData, // settings that follow the user from machine to machine
    LocalAppData,   // data that stays on this machine
};

// Where this user's folder is; an error when Windows does not know it.
Result<std::filesystem::path> known_folder(KnownFolder folder);

} // namespace kovel::win32
