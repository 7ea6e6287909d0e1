/*
 * Answers the user's folders from the Windows known folders, and the temporary folder from
 * kernel32. known_folder does the lookup and turns a failure or an empty path into an error, which
 * user_folder reduces to no value. Data and cache share one folder, so callers must keep the two
 * apart themselves.
 */
#include "platform/folders.hpp"
#include "platform/win32/strings.hpp"
#include "platform/win32/windows.hpp"

#include <knownfolders.h>
#include <shlobj.h>

namespace kovel::platform {
namespace {

namespace fs = std::filesystem;

Result<fs::path> known_folder(const KNOWNFOLDERID& id, const char* name) {
    wchar_t* path = nullptr;
    HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &path);
    // The path is copied before the system's string is freed.
    fs::path found = SUCCEEDED(result) ? fs::path(path) : fs::path();
    // Freed on failure too, as the function asks.
    ::CoTaskMemFree(path);
    if (found.empty())
        return make_error(std::string("could not find the user's ") + name + " folder");
    return found;
}

// GetTempPath2W (newer Windows 10 and 11) gives processes running as SYSTEM a folder of their own;
// where it is missing, GetTempPathW answers the same for everyone else.
using GetTempPath = DWORD(WINAPI*)(DWORD, wchar_t*);

GetTempPath temp_path_function() {
    // kernel32.dll is loaded in every Windows process, and GetModuleHandleW takes no reference, so
    // there is nothing to release.
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    FARPROC found = kernel ? ::GetProcAddress(kernel, "GetTempPath2W") : nullptr;
    // The cast goes through void (*)() because compilers take that type as a generic function
    // pointer and give no mismatch warning.
    return found ? reinterpret_cast<GetTempPath>(reinterpret_cast<void (*)()>(found)) : &::GetTempPathW;
}

} // namespace

Result<fs::path> home_folder() {
    return known_folder(FOLDERID_Profile, "profile");
}

Result<fs::path> config_folder() {
    return known_folder(FOLDERID_RoamingAppData, "RoamingAppData");
}

Result<fs::path> data_folder() {
    return known_folder(FOLDERID_LocalAppData, "LocalAppData");
}

Result<fs::path> cache_folder() {
    return known_folder(FOLDERID_LocalAppData, "LocalAppData");
}

Result<fs::path> executables_folder() {
    return make_error("there is no folder for the user's own programs on Windows");
}

Result<fs::path> fonts_folder() {
    return known_folder(FOLDERID_Fonts, "Fonts");
}

Result<fs::path> runtime_folder() {
    return make_error("there is no runtime folder on Windows");
}

fs::path temporary_folder() {
    wchar_t folder[MAX_PATH + 1];
    DWORD length = temp_path_function()(MAX_PATH + 1, folder);
    // On success length leaves out the closing null, so it is at most 260 in the 261 characters; a
    // larger value is the size needed, with no path to use, and 0 is a failure.
    return length > 0 && length <= MAX_PATH ? fs::path(std::wstring(folder, length)) : fs::path();
}

namespace {

const KNOWNFOLDERID& known_folder_id(UserFolder folder) {
    switch (folder) {
    case UserFolder::Desktop:
        return FOLDERID_Desktop;
    case UserFolder::Documents:
        return FOLDERID_Documents;
    case UserFolder::Download:
        return FOLDERID_Downloads;
    case UserFolder::Music:
        return FOLDERID_Music;
    case UserFolder::Pictures:
        return FOLDERID_Pictures;
    case UserFolder::PublicShare:
        return FOLDERID_Public;
    case UserFolder::Templates:
        return FOLDERID_Templates;
    case UserFolder::Videos:
        return FOLDERID_Videos;
    }
    // Reached by a value outside the enumerators, for which a reference still has to be returned.
    return FOLDERID_Desktop;
}

} // namespace

std::optional<fs::path> user_folder(UserFolder folder) {
    auto found = known_folder(known_folder_id(folder), "user");
    return found ? std::optional(*found) : std::nullopt;
}

std::string path_text(const fs::path& path) {
    return win32::to_utf8(path.wstring());
}

} // namespace kovel::platform
