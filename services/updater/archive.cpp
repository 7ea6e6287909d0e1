#include "services/updater/archive.hpp"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace kovel::services::updater {
namespace {

struct ArchiveDeleter {
    void operator()(archive* a) const {
        if (a)
            archive_free(a); // closes too
    }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveDeleter>;

Error archive_error(archive* a, std::string_view fallback) {
    const char* message = archive_error_string(a);
    return make_error(message ? std::string(message) : std::string(fallback));
}

std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// An entry name that stays inside the folder it is extracted to, read as this system reads paths: on
// Windows a drive ("C:evil.exe") or a backslash makes a root, and a backslash separates steps too.
Result<void> check_stays_inside(std::string_view name) {
    if (name.empty())
        return make_error("Invalid empty pathname");
    const auto path = utf8_path(name);
    if (name.front() == '/' || path.has_root_path())
        return make_error("Path is absolute: " + std::string(name));
    for (const auto& step : path)
        if (step == "..")
            return make_error("Path contains '..': " + std::string(name));
    return {};
}

// The entry's place on disk, in the form the disk writer uses: the path's own characters (wide on
// Windows), never converted through the current locale.
[[maybe_unused]] void set_disk_path(archive_entry* entry, const char* path) {
    archive_entry_copy_pathname(entry, path);
}
[[maybe_unused]] void set_disk_path(archive_entry* entry, const wchar_t* path) {
    archive_entry_copy_pathname_w(entry, path);
}

// The archive file as libarchive reads it: pieces at a time, with seeks (the ZIP reader starts from the
// central directory at the end).
struct Source {
    const InstallerFile& file;
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(std::size_t{64} * 1024);

    static la_ssize_t read(archive* a, void* data, const void** block) {
        auto& source = *static_cast<Source*>(data);
        auto n = source.file.read_at(source.offset, source.buffer);
        if (!n) {
            archive_set_error(a, EIO, "%s", n.error().message.c_str());
            return -1;
        }
        source.offset += *n;
        *block = source.buffer.data();
        return static_cast<la_ssize_t>(*n);
    }
    static la_int64_t seek(archive*, void* data, la_int64_t offset, int whence) {
        auto& source = *static_cast<Source*>(data);
        const auto size = static_cast<la_int64_t>(source.file.size());
        la_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? la_int64_t(source.offset) : size;
        la_int64_t target = base + offset;
        if (target < 0 || target > size)
            return ARCHIVE_FATAL;
        source.offset = static_cast<std::uint64_t>(target);
        return target;
    }
    static la_int64_t skip(archive*, void* data, la_int64_t request) {
        auto& source = *static_cast<Source*>(data);
        const auto left =
            static_cast<la_int64_t>(source.file.size() - std::min(source.offset, source.file.size()));
        const la_int64_t skipped = std::max<la_int64_t>(0, std::min(request, left));
        source.offset += static_cast<std::uint64_t>(skipped);
        return skipped;
    }
};

} // namespace

Result<void> extract_zip(const InstallerFile& file, const std::filesystem::path& folder) {
    ArchivePtr reader(archive_read_new());
    ArchivePtr writer(archive_write_disk_new());
    if (!reader || !writer)
        return make_error("out of memory");
    archive_read_support_format_zip(reader.get());
    // Entries never write through a link, not even one the archive itself made.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_write_disk_set_standard_lookup(writer.get());
    std::error_code error;
    const auto root = std::filesystem::canonical(folder, error);
    if (error)
        return make_error(error.message());
    Source source{file};
    archive_read_set_read_callback(reader.get(), &Source::read);
    archive_read_set_seek_callback(reader.get(), &Source::seek);
    archive_read_set_skip_callback(reader.get(), &Source::skip);
    archive_read_set_callback_data(reader.get(), &source);
    if (archive_read_open1(reader.get()) != ARCHIVE_OK)
        return archive_error(reader.get(), "cannot open the archive");

    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return archive_error(reader.get(), "cannot read the archive");
        // The names are checked here, as written in the archive, and then placed under the folder.
        // In UTF-8 where the reader can tell (on Windows the plain form is in the ANSI code page).
        const char* raw_name = archive_entry_pathname_utf8(entry);
        if (!raw_name)
            raw_name = archive_entry_pathname(entry);
        const std::string name = raw_name ? raw_name : "";
        if (auto inside = check_stays_inside(name); !inside)
            return inside.error();
        // A link's target is only text: read through other links (`d` -> `.`, `u` -> `d/..`, then
        // `setup.exe` -> `u/../x`) it may lead anywhere. An installer needs no links, so none is made.
        if (archive_entry_symlink(entry) || archive_entry_hardlink(entry) ||
            archive_entry_filetype(entry) == AE_IFLNK)
            return make_error("the update archive holds a link, which installers never need: " + name);
        if (archive_entry_filetype(entry) != AE_IFREG && archive_entry_filetype(entry) != AE_IFDIR)
            return make_error("the update archive holds an entry that is neither a file nor a folder: " +
                              name);
        set_disk_path(entry, (root / utf8_path(name)).c_str());
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            return archive_error(writer.get(), "cannot extract the archive");
        if (archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            while ((status = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK)
                if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                    return archive_error(writer.get(), "cannot write an extracted file");
            if (status != ARCHIVE_EOF)
                return archive_error(reader.get(), "cannot read the archive");
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return archive_error(writer.get(), "cannot finish an extracted file");
    }
    if (archive_write_close(writer.get()) < ARCHIVE_WARN)
        return archive_error(writer.get(), "cannot finish the extraction");
    return {};
}

} // namespace kovel::services::updater
