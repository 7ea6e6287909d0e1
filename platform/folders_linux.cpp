#include "platform/folders.hpp"

#include <cstdlib>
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
    const char* value = std::getenv(name);
    if (value && value[0] == '/')
        return fs::path(value);
    return std::nullopt;
}

// The home folder recorded for the user's account, for processes started without HOME.
std::optional<fs::path> account_home() {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (found && found->pw_dir && found->pw_dir[0] == '/')
        return fs::path(found->pw_dir);
    return std::nullopt;
}

// The folder `variable` names, else `fallback` inside the home folder.
Result<fs::path> base_folder(const char* variable, std::string_view fallback, std::string_view purpose) {
    if (auto folder = absolute_variable(variable))
        return *folder;
    if (auto home = absolute_variable("HOME"))
        return *home / fallback;
    if (auto home = account_home())
        return *home / fallback;
    return make_error("could not find the user's " + std::string(purpose) + " folder: neither " + variable +
                      " nor HOME is set to an absolute path");
}

} // namespace

Result<fs::path> config_folder() {
    return base_folder("XDG_CONFIG_HOME", ".config", "configuration");
}

Result<fs::path> data_folder() {
    return base_folder("XDG_DATA_HOME", ".local/share", "data");
}

Result<fs::path> cache_folder() {
    return base_folder("XDG_CACHE_HOME", ".cache", "cache");
}

Result<fs::path> runtime_folder() {
    if (auto folder = absolute_variable("XDG_RUNTIME_DIR"))
        return *folder;
    return make_error(
        "could not find the user's runtime folder: XDG_RUNTIME_DIR is not set to an absolute path");
}

fs::path temporary_folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? fs::path(tmpdir) : fs::path("/tmp");
}

} // namespace kovel::platform
