/*
 * Builds the argument list that an installer is started with, in one of two forms. A Package gets
 * this process's arguments joined into a single quoted LAUNCHAPPARGS property, which is why they
 * are escaped; other kinds get them as separate entries after /ARGS.
 */
#include "services/updater/installer.hpp"

namespace kovel::services::updater {
namespace {

// The empty result for BasicUi never reaches an argument list, because installer_arguments asks
// for a non-package switch only in Quiet and Passive mode.
std::string_view mode_argument(InstallMode mode, InstallerKind kind) {
    switch (mode) {
    case InstallMode::BasicUi:
        return kind == InstallerKind::Package ? "/qb+" : "";
    case InstallMode::Quiet:
        return kind == InstallerKind::Package ? "/quiet" : "/S";
    case InstallMode::Passive:
        break;
    }
    return kind == InstallerKind::Package ? "/passive" : "/P";
}

} // namespace

std::string escape_launch_argument(std::string_view argument) {
    // Inside the property's quotes a doubled quote stands for one literal quote, so these four
    // characters are an empty quoted argument. Returning nothing would lose the argument.
    if (argument.empty())
        return R"("""")";
    if (argument.find_first_of(" \"") == std::string_view::npos)
        return std::string(argument);
    // A quote within the argument becomes four: say "hi" ends up as ""say """"hi"""""" with the
    // outer pairs added.
    std::string escaped;
    for (char c : argument)
        escaped += c == '"' ? std::string(R"("""")") : std::string(1, c);
    // For an option only the value is quoted: --name=a b becomes --name=""a b"". The escaping adds
    // no equals sign, so the first one found is the argument's own.
    const auto equals = escaped.find('=');
    if (escaped.front() == '-' && equals != std::string::npos)
        return escaped.substr(0, equals) + R"(="")" + escaped.substr(equals + 1) + R"("")";
    return R"("")" + escaped + R"("")";
}

std::vector<std::string> installer_arguments(InstallerKind kind, InstallMode mode,
                                             const std::filesystem::path& installer,
                                             std::span<const std::string> process_arguments,
                                             std::span<const std::string> installer_args) {
    std::vector<std::string> arguments;
    if (kind == InstallerKind::Package) {
        arguments = {"/i", "\"" + installer.string() + "\"", std::string(mode_argument(mode, kind)),
                     "/promptrestart"};
        arguments.insert(arguments.end(), installer_args.begin(), installer_args.end());
        arguments.push_back("AUTOLAUNCHAPP=True");
        std::string launch_args;
        // An empty launch_args means that no argument came before, which holds because
        // escape_launch_argument never returns an empty string. The arguments a and b c give
        // LAUNCHAPPARGS="a ""b c""".
        for (const auto& argument : process_arguments)
            launch_args += (launch_args.empty() ? "" : " ") + escape_launch_argument(argument);
        arguments.push_back("LAUNCHAPPARGS=\"" + launch_args + "\"");
        return arguments;
    }
    if (mode == InstallMode::Quiet || mode == InstallMode::Passive)
        arguments = {std::string(mode_argument(mode, kind)), "/R"};
    arguments.insert(arguments.end(), {"/UPDATE", "/ARGS"});
    arguments.insert(arguments.end(), process_arguments.begin(), process_arguments.end());
    arguments.insert(arguments.end(), installer_args.begin(), installer_args.end());
    return arguments;
}

} // namespace kovel::services::updater
