/*
 * Asks the Windows shell for one of two per-user folders, and turns a failed call or an empty path
 * into an error that names the folder.
 */
#include "common/win32/known_folders.hpp"

#include "common/win32/windows.hpp"

#include <knownfolders.h>
#include <shlobj.h>

namespace kovel::win32 {

Result<std::filesystem::path> known_folder(KnownFolder folder) {
    const bool roaming = folder == KnownFolder::RoamingAppData;
    wchar_t* path = nullptr;
    HRESULT result =
        ::SHGetKnownFolderPath(roaming ? FOLDERID_RoamingAppData : FOLDERID_LocalAppData, 0, nullptr, &path);
    // The text is copied before its buffer is freed, and after a failure it is not read.
    std::filesystem::path found = SUCCEEDED(result) ? std::filesystem::path(path) : std::filesystem::path();
    // Freed on failure too, as the function asks.
    ::CoTaskMemFree(path);
    if (found.empty())
        return make_error(std::string("could not find the user's ") +
                          (roaming ? "RoamingAppData" : "LocalAppData") + " folder");
    return found;
}

} // namespace kovel::win32
