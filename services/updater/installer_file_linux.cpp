/*
 * Holds the Linux steps for placing an installer: choosing it in an extracted archive and making a
 * folder only its owner can enter. Both work through system calls and report errno as the error.
 */
#include "platform/error.hpp"
#include "services/updater/installer.hpp"
#include "services/updater/installer_file.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kovel::services::updater {

// The first top-level entry of the folder, in listing order, with an installer's extension. It must be a
// regular file: it is opened without following a link, and anything else is refused.
Result<InstallerLaunch> choose_installer(const std::filesystem::path& folder) {
    // Entries are later opened relative to this descriptor, so they are looked up in the same
    // folder that is listed, even if its path is changed meanwhile.
    int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_fd < 0)
        return platform::last_os_error();
    DIR* listing = ::fdopendir(folder_fd);
    if (!listing) {
        // close may overwrite errno, so the reason is saved first.
        int code = errno;
        ::close(folder_fd);
        return platform::os_error(code);
    }
    // After fdopendir the listing owns folder_fd, and closedir closes it too; a separate close
    // would be a second one.
    std::unique_ptr<DIR, int (*)(DIR*)> closer(listing, &::closedir);
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        auto kind = installer_kind_of(name);
        if (name == "." || name == ".." || !kind)
            continue;
        // Without O_NONBLOCK, opening a FIFO named like an installer would wait for a writer. A
        // link fails to open and so counts as not regular.
        int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat status {};
        bool regular = fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
        if (fd >= 0)
            ::close(fd);
        // The first matching name decides: a later regular installer is not tried in its place.
        if (!regular)
            return make_error("the installer " + name + " in the update archive is not a regular file");
        return InstallerLaunch{*kind, folder / name, {}};
    }
    if (errno != 0)
        return platform::last_os_error();
    return make_error("binary for the current target not found in the archive");
}

Result<bool> create_private_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0)
        return true;
    // Any existing entry of that name, not just a folder, gives false, and make_update_folder then
    // draws another name.
    if (errno == EEXIST)
        return false;
    return platform::last_os_error();
}

} // namespace kovel::services::updater
