#include "services/updater/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <string>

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

// An entry name, or a link target, that stays inside the folder it is extracted to.
Result<void> check_stays_inside(std::string_view name) {
    if (name.empty())
        return make_error("Invalid empty pathname");
    if (name.front() == '/')
        return make_error("Path is absolute: " + std::string(name));
    for (const auto& step : std::filesystem::path(name))
        if (step == "..")
            return make_error("Path contains '..': " + std::string(name));
    return {};
}

} // namespace

Result<void> extract_zip(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder) {
    ArchivePtr reader(archive_read_new());
    ArchivePtr writer(archive_write_disk_new());
    if (!reader || !writer)
        return make_error("out of memory");
    archive_read_support_format_zip(reader.get());
    // Entries never write through a link, not even one the archive itself made.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    archive_write_disk_set_standard_lookup(writer.get());
    std::error_code error;
    const auto root = std::filesystem::canonical(folder, error);
    if (error)
        return make_error(error.message());
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return archive_error(reader.get(), "cannot open the archive");

    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return archive_error(reader.get(), "cannot read the archive");
        // The names are checked here, as written in the archive, and then placed under the folder.
        const char* raw_name = archive_entry_pathname(entry);
        const std::string name = raw_name ? raw_name : "";
        if (auto inside = check_stays_inside(name); !inside)
            return inside.error();
        if (const char* symlink = archive_entry_symlink(entry)) {
            // A relative target counts from the link's own folder, which lies inside.
            auto target = (std::filesystem::path(name).parent_path() / symlink).lexically_normal();
            if (auto inside = check_stays_inside(symlink[0] == '/' ? symlink : target.string()); !inside)
                return inside.error();
        }
        if (const char* hardlink = archive_entry_hardlink(entry)) {
            const std::string link_name = hardlink;
            if (auto inside = check_stays_inside(link_name); !inside)
                return inside.error();
            archive_entry_copy_hardlink(entry, (root / link_name).c_str());
        }
        archive_entry_copy_pathname(entry, (root / name).c_str());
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
