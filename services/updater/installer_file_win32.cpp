#include "platform/error.hpp"
#include "platform/win32/strings.hpp"
#include "platform/win32/windows.hpp"
#include "services/updater/installer.hpp"
#include "services/updater/installer_file.hpp"

#include <memory>

namespace kovel::services::updater {

// The first top-level entry in listing order with an installer's extension. A folder, or a link of any
// kind (symbolic link, junction: reparse points), is refused rather than run.
Result<InstallerLaunch> choose_installer(const std::filesystem::path& folder) {
    WIN32_FIND_DATAW entry{};
    HANDLE search = ::FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return platform::last_os_error();
    std::unique_ptr<void, decltype(&::FindClose)> closer(search, &::FindClose);
    do {
        const std::wstring name = entry.cFileName;
        auto kind = installer_kind_of(name);
        if (name == L"." || name == L".." || !kind)
            continue;
        if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            return make_error("the installer " + platform::win32::to_utf8(name) +
                              " in the update archive is not a regular file");
        return InstallerLaunch{*kind, folder / name, {}};
    } while (::FindNextFileW(search, &entry));
    if (::GetLastError() != ERROR_NO_MORE_FILES)
        return platform::last_os_error();
    return make_error("binary for the current target not found in the archive");
}

// The folder inherits the access rules of the user's temporary folder, which only the user (and the
// system's administrators) may enter.
Result<bool> create_private_folder(const std::filesystem::path& folder) {
    if (::CreateDirectoryW(folder.c_str(), nullptr))
        return true;
    if (::GetLastError() == ERROR_ALREADY_EXISTS)
        return false;
    return platform::last_os_error();
}

} // namespace kovel::services::updater
