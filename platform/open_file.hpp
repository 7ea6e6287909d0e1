#pragma once

// A file read and written at given offsets. It is always created new, so that nothing is ever written
// through a file or a link that was there before.

#include "common/result.hpp"

#include <cstdint>
#include <filesystem>
#include <span>

namespace kovel::platform {

class OpenFile {
public:
    // Creates `path` for reading and writing; anything already there, a link included, makes it fail.
    // Others may read the file while it is open. `executable` makes it runnable by its owner on Linux
    // (Windows goes by the file's name).
    static Result<OpenFile> create_new(const std::filesystem::path& path, bool executable = false);

    OpenFile(OpenFile&& other) noexcept;
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();

    // Writes all of `bytes` at `offset`.
    Result<void> write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Fills `buffer` from `offset` on; fewer bytes only at the end of the file.
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const;
    // Copies the first `size` bytes of this file to the start of `target`, piece by piece (in the kernel
    // where the system can), never whole in memory.
    Result<void> copy_to(OpenFile& target, std::uint64_t size) const;
    // Closes the file now, with the error that only closing may reveal (a full disk, say).
    Result<void> close();

private:
    // A file descriptor on Linux, a HANDLE on Windows; -1 is invalid on both.
    explicit OpenFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = -1;
};

} // namespace kovel::platform
