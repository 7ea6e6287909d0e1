/*
 * Gathers the OS facts, locale and host name from uname, the environment and gethostname. What
 * cannot be read becomes "Unknown" or nothing, not an error.
 */
#include "services/info/os_info.hpp"

#include <cstdlib>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace kovel::services::info {
namespace {

// "6.1.0-18-amd64" -> "6.1.0": the kernel's release numbers.
std::string release_numbers(const std::string& release) {
    std::string numbers;
    int parts = 0;
    // Takes up to three runs of digits joined by dots and stops at anything else: "6.8-rc1" gives
    // "6.8", and a release that starts with a letter gives "Unknown".
    for (size_t i = 0; i < release.size() && parts < 3;) {
        size_t end = release.find_first_not_of("0123456789", i);
        if (end == i)
            break;
        numbers += (parts ? "." : "") + release.substr(i, end - i);
        ++parts;
        if (end == std::string::npos || release[end] != '.')
            break;
        i = end + 1;
    }
    return numbers.empty() ? "Unknown" : numbers;
}

} // namespace

OsFacts os_facts() {
    utsname system{};
    std::string version = ::uname(&system) == 0 ? release_numbers(system.release) : "Unknown";
#if defined(__x86_64__)
    std::string arch = "x86_64";
#elif defined(__aarch64__)
    std::string arch = "aarch64";
#else
    std::string arch = system.machine;
#endif
    return {"\n", "linux", "linux", "unix", version, arch, ""};
}

std::optional<std::string> preferred_locale() {
    // The first variable that is set and not empty decides alone: LC_ALL=C gives nothing even when
    // LANG names a language.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(variable); value && *value)
            return locale_tag(value);
    return std::nullopt;
}

std::optional<std::string> host_name() {
    // Zero-filled, with the last byte held back from gethostname, so a cut-off name still ends in
    // NUL.
    std::vector<char> name(256);
    if (::gethostname(name.data(), name.size() - 1) != 0)
        return std::nullopt;
    return std::string(name.data());
}

} // namespace kovel::services::info
