#pragma once

#include "common/result.hpp"
#include "platform/open_file.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace kovel::services::updater {

// An installer on disk: one file in an update folder of its own, written once from the start and then
// only read. The file stays open for the object's life, so what is read is always what was written; the
// folder, with everything in it, is removed when the object goes.
class InstallerFile {
public:
    // Makes a new update folder `<prefix><6 random letters or digits>` under `parent` and in it the new,
    // empty file `name`, created without following any link.
    static Result<std::unique_ptr<InstallerFile>> create(const std::filesystem::path& parent,
                                                         std::string_view prefix, std::string_view name);
    ~InstallerFile();
    InstallerFile(const InstallerFile&) = delete;
    InstallerFile& operator=(const InstallerFile&) = delete;

    // Adds `bytes` at the end; the error is the operating system's message.
    Result<void> append(std::span<const std::uint8_t> bytes);
    // Fills `buffer` from `offset` on; fewer bytes only at the end of the file.
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const;
    // Creates `path` as a new file (never through an existing one or a link), runnable by its owner, holding
    // a copy of this file.
    Result<void> copy_to_new_file(const std::filesystem::path& path) const;
    // Closes the file and removes its folder now rather than when the object goes (Windows removes no
    // file that is open); nothing can be read from it afterwards.
    void close_and_remove();

    std::uint64_t size() const { return size_; }
    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& path() const { return path_; }

private:
    InstallerFile(std::filesystem::path folder, std::filesystem::path path, platform::OpenFile file);

    std::filesystem::path folder_;
    std::filesystem::path path_;
    std::optional<platform::OpenFile> file_; // none once closed
    std::uint64_t size_ = 0;
};

} // namespace kovel::services::updater
