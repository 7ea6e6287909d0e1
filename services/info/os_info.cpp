/*
 * Holds the parts of the OS facts that need no system call: turning a POSIX locale setting into a
 * language tag, and writing gathered facts into the script that defines the page's global.
 */
#include "services/info/os_info.hpp"

#include "bridge/invoke.hpp"

namespace kovel::services::info {

std::optional<std::string> locale_tag(const std::string& posix_locale) {
    // Cuts at the first dot or at sign; with neither, find_first_of gives npos and the whole
    // setting is kept.
    std::string tag = posix_locale.substr(0, posix_locale.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX")
        return std::nullopt;
    for (char& c : tag)
        if (c == '_')
            c = '-';
    return tag;
}

std::string os_info_script(const OsFacts& facts) {
    std::string script =
        "Object.defineProperty(window, '__KOVEL_OS_INTERNALS__', {value: {eol: __TEMPLATE_eol__, os_type: "
        "__TEMPLATE_os_type__, platform: __TEMPLATE_platform__, family: __TEMPLATE_family__, version: "
        "__TEMPLATE_version__, arch: __TEMPLATE_arch__, exe_extension: __TEMPLATE_exe_extension__}});";
    // Values go in as JSON text, so quotes and line ends stay inside their literals. The
    // placeholder must occur in the template: replace throws at npos.
    auto fill = [&](std::string_view placeholder, const std::string& value) {
        auto at = script.find(placeholder);
        script.replace(at, placeholder.size(), bridge::json_text(value));
    };
    fill("__TEMPLATE_eol__", facts.eol);
    fill("__TEMPLATE_os_type__", facts.os_type);
    fill("__TEMPLATE_platform__", facts.platform);
    fill("__TEMPLATE_family__", facts.family);
    fill("__TEMPLATE_version__", facts.version);
    fill("__TEMPLATE_arch__", facts.arch);
    fill("__TEMPLATE_exe_extension__", facts.exe_extension);
    return script;
}

} // namespace kovel::services::info
