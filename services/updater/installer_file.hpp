#pragma once

#include "common/result.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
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

    std::uint64_t size() const { return size_; }
    int descriptor() const { return fd_; }
    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& path() const { return path_; }

private:
    InstallerFile(std::filesystem::path folder, std::filesystem::path path, int fd)
        : folder_(std::move(folder)), path_(std::move(path)), fd_(fd) {}

    std::filesystem::path folder_;
    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

} // namespace kovel::services::updater
