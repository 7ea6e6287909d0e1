/*
 * Finds the user's folders from environment variables, the account database and GLib. The base
 * folders go through base_folder, which takes an absolute variable first, then a fixed path inside
 * home(); home() itself tries HOME and then the account's entry. The base folders are neither
 * created nor checked for existence, so a caller may get a path that is not there yet.
 */
#include "common/text.hpp"
#include "platform/folders.hpp"

#include <cstdlib>
#include <glib.h>
#include <optional>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace kovel::platform {
namespace {

namespace fs = std::filesystem;

// A relative path in these variables is invalid and ignored, as the XDG base directory rules ask.
std::optional<fs::path> absolute_variable(const char* name) {
    // An empty value fails the test too, since its first character is the closing null.
    const char* value = std::getenv(name);
    if (value && value[0] == '/')
        return fs::path(value);
    return std::nullopt;
}

// The home folder recorded for the user's account, for processes started without HOME.
std::optional<fs::path> account_home() {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it knows no limit; 4096 is then the first size.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the entry's strings did not fit, so the buffer doubles, from 4096 to 8192 and
    // on, until another result comes. An account without an entry leaves found null.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // pw_dir points into buffer, so the path is copied out before buffer goes.
    if (found && found->pw_dir && found->pw_dir[0] == '/')
        return fs::path(found->pw_dir);
    return std::nullopt;
}

std::optional<fs::path> home() {
    if (auto home = absolute_variable("HOME"))
        return home;
    return account_home();
}

// The folder `variable` names, else `fallback` inside the home folder.
Result<fs::path> base_folder(const char* variable, std::string_view fallback, std::string_view purpose) {
    // For the cache, XDG_CACHE_HOME=/var/c gives /var/c itself; with it unset or relative and
    // HOME=/home/u, the result is /home/u/.cache.
    if (auto folder = absolute_variable(variable))
        return *folder;
    if (auto folder = home())
        return *folder / fallback;
    return make_error("could not find the user's " + std::string(purpose) + " folder: neither " + variable +
                      " nor HOME is set to an absolute path");
}

} // namespace

Result<fs::path> home_folder() {
    if (auto folder = home())
        return *folder;
    return make_error("could not find the user's home folder: HOME is not set to an absolute path and the "
                      "account names none");
}

Result<fs::path> config_folder() {
    return base_folder("XDG_CONFIG_HOME", ".config", "configuration");
}

Result<fs::path> data_folder() {
    return base_folder("XDG_DATA_HOME", ".local/share", "data");
}

Result<fs::path> cache_folder() {
    return base_folder("XDG_CACHE_HOME", ".cache", "cache");
}

Result<fs::path> executables_folder() {
    return base_folder("XDG_BIN_HOME", ".local/bin", "executables");
}

Result<fs::path> fonts_folder() {
    // Follows XDG_DATA_HOME through data_folder: /srv/d gives /srv/d/fonts.
    auto data = data_folder();
    if (!data)
        return data;
    return *data / "fonts";
}

Result<fs::path> runtime_folder() {
    if (auto folder = absolute_variable("XDG_RUNTIME_DIR"))
        return *folder;
    return make_error(
        "could not find the user's runtime folder: XDG_RUNTIME_DIR is not set to an absolute path");
}

fs::path temporary_folder() {
    // A relative folder would move with the current directory.
    return absolute_variable("TMPDIR").value_or("/tmp");
}

std::optional<fs::path> user_folder(UserFolder folder) {
    // The start value covers a number outside the enumerators; without a default label, compilers
    // can warn when a new enumerator has no case.
    GUserDirectory directory = G_USER_DIRECTORY_DESKTOP;
    switch (folder) {
    case UserFolder::Desktop:
        directory = G_USER_DIRECTORY_DESKTOP;
        break;
    case UserFolder::Documents:
        directory = G_USER_DIRECTORY_DOCUMENTS;
        break;
    case UserFolder::Download:
        directory = G_USER_DIRECTORY_DOWNLOAD;
        break;
    case UserFolder::Music:
        directory = G_USER_DIRECTORY_MUSIC;
        break;
    case UserFolder::Pictures:
        directory = G_USER_DIRECTORY_PICTURES;
        break;
    case UserFolder::PublicShare:
        directory = G_USER_DIRECTORY_PUBLIC_SHARE;
        break;
    case UserFolder::Templates:
        directory = G_USER_DIRECTORY_TEMPLATES;
        break;
    case UserFolder::Videos:
        directory = G_USER_DIRECTORY_VIDEOS;
        break;
    }
    // GLib reads the user-dirs file once per process and owns the string it returns.
    if (const char* path = g_get_user_special_dir(directory))
        return fs::path(path);
    return std::nullopt;
}

// File names here are bytes in no fixed encoding, so the text is for display and may no longer
// open the file.
std::string path_text(const fs::path& path) {
    return to_valid_utf8(path.string());
}

} // namespace kovel::platform
