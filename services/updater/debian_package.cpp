/*
 * Turns dpkg-deb's "Name: value" lines into three strings and compares them with what this build
 * and the offer expect. Parsing itself reports no error: a line without ": " is skipped and an
 * absent field stays empty, so the refusal comes from the check, where an empty package name or
 * architecture matches neither constant.
 */
#include "services/updater/debian_package.hpp"

namespace kovel::services::updater {

DebianFields parse_debian_fields(std::string_view output) {
    DebianFields fields;
    while (!output.empty()) {
        const auto end = output.find('\n');
        const std::string_view line = output.substr(0, end);
        // The last line may have no newline; removing the whole rest then ends the loop.
        output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
        // The first ": " splits the line, so "Version: 1:2.0" gives the value "1:2.0".
        const auto colon = line.find(": ");
        if (colon == std::string_view::npos)
            continue; // a continuation line, or nothing
        const std::string_view name = line.substr(0, colon);
        const std::string value(line.substr(colon + 2));
        if (name == "Package")
            fields.package = value;
        else if (name == "Version")
            fields.version = value;
        else if (name == "Architecture")
            fields.architecture = value;
    }
    return fields;
}

Result<void> check_debian_fields(const DebianFields& fields, std::string_view offered_version) {
    const std::string refused = "the update is not this program's package: ";
    if (fields.package != kDebianPackageName)
        return make_error(refused + "it is the package \"" + fields.package + "\", not " +
                          std::string(kDebianPackageName));
    if (fields.architecture != kDebianArchitecture)
        return make_error(refused + "it is built for the architecture \"" + fields.architecture + "\", not " +
                          std::string(kDebianArchitecture));
    // Compared as text, not by Debian's version ordering: "1.2.0-1" is refused for "1.2.0".
    if (fields.version != offered_version)
        return make_error(refused + "it holds version \"" + fields.version + "\", not the offered " +
                          std::string(offered_version));
    return {};
}

} // namespace kovel::services::updater
