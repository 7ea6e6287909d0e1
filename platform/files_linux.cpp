/*
 * Writes content under a temporary name and renames it over the target, and creates empty files
 * under names still free. replace_file makes the temporary file, and fill_and_rename takes its
 * descriptor through permissions, content, flush, close and rename. The flush comes before the
 * rename, or a power cut could leave the target's name on a file without its content.
 */
#include "platform/error.hpp"
#include "platform/files.hpp"
#include "platform/linux/descriptor.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace kovel::platform {
namespace {

namespace fs = std::filesystem;

Result<void> write_all(int fd, std::string_view content, const std::string& name) {
    // write may take fewer bytes than offered: of 10 bytes with 4 taken, the next pass offers the
    // last 6.
    while (!content.empty()) {
        ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return last_os_error("could not write " + name);
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Makes a finished rename survive a power cut. Best effort: the new file is in place already.
void sync_folder(const fs::path& folder) {
    // A bare file name has an empty parent path, which stands for the current folder.
    Descriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        (void)::fsync(fd.get());
}

Result<void> fill_and_rename(Descriptor fd, const std::string& temporary, const fs::path& target,
                             std::string_view content, fs::perms permissions) {
    // mkostemp made the file with mode 0600; fchmod sets the wanted bits without the umask taking
    // any away.
    if (::fchmod(fd.get(), static_cast<mode_t>(permissions)) != 0)
        return last_os_error("could not set the permissions of " + temporary);
    if (auto written = write_all(fd.get(), content, temporary); !written)
        return written;
    if (::fsync(fd.get()) != 0)
        return last_os_error("could not flush " + temporary);
    // Closed by hand because close can report a late write error, which the destructor would drop;
    // release() keeps the descriptor from being closed twice.
    if (::close(fd.release()) != 0)
        return last_os_error("could not write " + temporary);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return last_os_error("could not replace " + target.string());
    return {};
}

} // namespace

Result<bool> create_new_file(const fs::path& file) {
    Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd)
        return true;
    if (errno == EEXIST)
        return false;
    return last_os_error(file.string());
}

Result<void> replace_file(const fs::path& target, std::string_view content, fs::perms permissions) {
    // mkostemp overwrites the six X in place, so temporary holds the real name afterwards.
    std::string temporary = target.string() + ".XXXXXX";
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd)
        return last_os_error("could not create a file in " + target.parent_path().string());
    auto replaced = fill_and_rename(std::move(fd), temporary, target, content, permissions);
    if (!replaced) {
        ::unlink(temporary.c_str());
        return replaced;
    }
    sync_folder(target.parent_path());
    return {};
}

} // namespace kovel::platform
