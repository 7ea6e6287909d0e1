/*
 * Replaces a file by writing a randomly named neighbour and moving it over the target, and creates
 * empty files under names still free. replace_file picks the name and opens the file;
 * fill_and_rename writes, flushes, closes and moves it. When one of those steps fails, the
 * neighbour is deleted and the step's error returned.
 */
#include "platform/error.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/strings.hpp"

#include <array>

namespace kovel::platform {
namespace {

namespace fs = std::filesystem;

// Paths in error texts as UTF-8, whatever the system's code page.
std::string text_of(const fs::path& path) {
    return win32::to_utf8(path.wstring());
}

// A name beside the target that no other writer picks: the target's name and random letters.
Result<fs::path> temporary_name(const fs::path& target) {
    std::array<std::uint8_t, 6> random{};
    if (auto filled = fill_random(random); !filled)
        return filled.error();
    std::wstring suffix = L".";
    // Maps each byte to a letter from a to z: 30 % 26 is 4, which gives e.
    for (std::uint8_t byte : random)
        suffix += static_cast<wchar_t>(L'a' + byte % 26);
    return fs::path(target.wstring() + suffix);
}

Result<void> fill_and_rename(win32::Handle file, const fs::path& temporary, const fs::path& target,
                             std::string_view content) {
    const std::string name = text_of(temporary);
    while (!content.empty()) {
        // WriteFile counts in a DWORD, so the content goes out in pieces of at most 1 GiB: 2.5 GiB
        // is offered as 1, 1 and 0.5 GiB.
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file.get(), content.data(), piece, &written, nullptr))
            return last_os_error("could not write " + name);
        content.remove_prefix(written);
    }
    if (!::FlushFileBuffers(file.get()))
        return last_os_error("could not flush " + name);
    // The file was opened without sharing, so it must be closed before it can be moved.
    file.reset();
    if (!::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return last_os_error("could not replace " + text_of(target));
    return {};
}

} // namespace

Result<bool> create_new_file(const fs::path& file) {
    win32::Handle created(
        ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (created)
        return true;
    if (::GetLastError() == ERROR_FILE_EXISTS)
        return false;
    return last_os_error(text_of(file));
}

Result<void> replace_file(const fs::path& target, std::string_view content, fs::perms) {
    auto temporary = temporary_name(target);
    if (!temporary)
        return temporary.error();
    // CREATE_NEW fails on a name already taken instead of overwriting that file.
    win32::Handle file(::CreateFileW(temporary->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
    if (!file)
        return last_os_error("could not create a file in " + text_of(target.parent_path()));
    // The handle moves into the call and is closed once it returns, on failure too, so that
    // DeleteFileW can remove the unshared file.
    auto replaced = fill_and_rename(std::move(file), *temporary, target, content);
    if (!replaced)
        ::DeleteFileW(temporary->c_str());
    return replaced;
}

} // namespace kovel::platform
