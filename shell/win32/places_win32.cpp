/*
 * Answers where the user's folders and the running program are, as UTF-8 paths, by asking the
 * Windows shell for a known folder's id and the platform layer for the program file. A place that
 * cannot be found gives an empty optional.
 */
#include "platform/process.hpp"
#include "platform/win32/strings.hpp"
#include "platform/win32/windows.hpp"
#include "shell/places.hpp"

#include <knownfolders.h>
#include <shlobj.h>

namespace kovel::shell {
namespace {

// The reference is to a constant of the SDK, so it stays valid after the return.
const KNOWNFOLDERID& known_folder(UserFolder folder) {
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
    // Reached just for a value outside the enumeration, since each enumerator has its case.
    return FOLDERID_Desktop;
}

} // namespace

std::optional<std::string> user_folder(UserFolder folder) {
    wchar_t* path = nullptr;
    HRESULT result = ::SHGetKnownFolderPath(known_folder(folder), 0, nullptr, &path);
    std::optional<std::string> found;
    // The text is copied before its buffer is freed below.
    if (SUCCEEDED(result) && path)
        found = platform::win32::to_utf8(path);
    // Freed on failure too, as the function asks.
    ::CoTaskMemFree(path);
    return found;
}

std::optional<std::string> executable_path() {
    auto path = platform::executable_file();
    if (!path)
        return std::nullopt;
    return platform::win32::to_utf8(path->wstring());
}

} // namespace kovel::shell
