/*
 * Runs the system's package tools and turns the way they ended into a Result. TRY hands on an
 * error of run_to_end itself, while a tool that ran and failed is reported here with its
 * description.
 */
#include "platform/linux/run_to_end.hpp"
#include "services/updater/debian_package.hpp"

#include <string>

namespace kovel::services::updater {

Result<DebianFields> read_debian_fields(const std::filesystem::path& package) {
    // Several fields are named in one call, which makes dpkg-deb print "Name: value" lines; for a
    // single field it prints the bare value, which parse_debian_fields would skip.
    auto end = TRY(
        platform::run_to_end({"dpkg-deb", "--field", package.string(), "Package", "Version", "Architecture"},
                             true, "it reads the update package"));
    if (!end.succeeded())
        return make_error("the update is not a readable Debian package: dpkg-deb ended with " +
                          end.description());
    return parse_debian_fields(end.output);
}

Result<void> install_debian_package(const std::filesystem::path& package) {
    // apt-get takes an argument for a file rather than a package name only when it contains a
    // slash, so pass a path with its folder.
    auto end =
        TRY(platform::run_to_end({"pkexec", "apt-get", "install", "-y", package.string()}, false,
                                 "installing the update needs polkit's pkexec (the Debian package pkexec)"));
    if (end.succeeded())
        return {};
    // pkexec's own statuses; any other is apt-get's.
    std::string reason;
    if (end.exit_status == 126)
        reason = " (the authentication was dismissed)";
    else if (end.exit_status == 127)
        reason = " (not authorised, or the authentication failed)";
    return make_error("the update was not installed: pkexec apt-get install ended with " + end.description() +
                      reason);
}

} // namespace kovel::services::updater
