#pragma once

#include <optional>
#include <string>

namespace kovel::services::info {

// Facts about the operating system, fixed for the life of the process.
struct OsFacts {
    std::string eol;
    std::string os_type;
    std::string platform;
    std::string family;
    std::string version; // "Unknown" when it cannot be read
    std::string arch;
    std::string exe_extension;
};

OsFacts os_facts();

// The user's preferred user-interface language as a BCP 47 tag ("de-CH"), or nothing.
std::optional<std::string> preferred_locale();

// "de_CH.UTF-8@euro" -> "de-CH"; nothing for "C", "POSIX" and empty settings.
std::optional<std::string> locale_tag(const std::string& posix_locale);

std::optional<std::string> host_name();

// The script that defines the page's OS information global from the template.
std::string os_info_script(const OsFacts& facts);

} // namespace kovel::services::info
