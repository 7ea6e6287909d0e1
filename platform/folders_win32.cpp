#include "platform/folders.hpp"
#include "platform/win32/windows.hpp"

#include <knownfolders.h>
#include <shlobj.h>

namespace kovel::platform {
namespace {

namespace fs = std::filesystem;

Result<fs::path> known_folder(const KNOWNFOLDERID& id, const char* name) {
    wchar_t* path = nullptr;
    HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &path);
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
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    FARPROC found = kernel ? ::GetProcAddress(kernel, "GetTempPath2W") : nullptr;
    return found ? reinterpret_cast<GetTempPath>(reinterpret_cast<void (*)()>(found)) : &::GetTempPathW;
}

} // namespace

Result<fs::path> config_folder() {
    return known_folder(FOLDERID_RoamingAppData, "RoamingAppData");
}

Result<fs::path> data_folder() {
    return known_folder(FOLDERID_LocalAppData, "LocalAppData");
}

Result<fs::path> cache_folder() {
    return known_folder(FOLDERID_LocalAppData, "LocalAppData");
}

Result<fs::path> runtime_folder() {
    return make_error("there is no runtime folder on Windows");
}

fs::path temporary_folder() {
    wchar_t folder[MAX_PATH + 1];
    DWORD length = temp_path_function()(MAX_PATH + 1, folder);
    return length > 0 && length <= MAX_PATH ? fs::path(std::wstring(folder, length)) : fs::path();
}

} // namespace kovel::platform
