// Start at login on Linux desktops: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<identifier>.desktop.
// The entry counts as switched off when it says X-GNOME-Autostart-enabled=false or Hidden=true.
#include "platform/error.hpp"
#include "platform/files.hpp"
#include "services/autostart/autostart.hpp"

#include <cerrno>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kovel::services::autostart {
namespace {

// One Exec argument: quoted when it holds a reserved character, with the quoting escapes, then the
// escapes of a desktop-file string value (backslash) and of field codes (percent).
std::string exec_argument(const std::string& argument) {
    static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted = argument;
    // An empty argument is quoted too, since bare it would vanish between the spaces of the
    // command line.
    if (argument.empty() || argument.find_first_of(kReserved) != std::string::npos) {
        quoted = "\"";
        for (char c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    }
    // This pass must come second, because the backslashes added by the quoting need escaping as
    // well: a$b is first quoted as "a\$b" and ends up as "a\\$b". An argument of 50% needs no
    // quotes and becomes 50%%.
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

// Keeps one file per identifier. The application name only fills the Name line, so disable and
// is_enabled ignore theirs and find the entry by path_.
class DesktopEntryStore final : public AutostartStore {
public:
    DesktopEntryStore(std::string folder, const std::string& identifier)
        : folder_(std::move(folder)), path_(folder_ + "/" + identifier + ".desktop") {}

    Result<void> enable(const std::string& app_name, const std::string& executable,
                        const std::vector<std::string>& arguments) override {
        std::vector<std::string> exec_arguments;
        exec_arguments.reserve(arguments.size());
        for (const auto& argument : arguments)
            exec_arguments.push_back(exec_argument(argument));
        // Each part is escaped before command_line joins them, so the separating spaces stay
        // outside the quotes: /opt/my app/run with --min gives "/opt/my app/run" --min.
        std::string entry = "[Desktop Entry]\nType=Application\nName=" + app_name +
                            "\nExec=" + command_line(exec_argument(executable), exec_arguments) +
                            "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
        // The folder has to exist before the file can be put in it.
        if (auto created = make_folders(); !created)
            return created;
        // A crash or a full disk never leaves half an entry behind.
        using std::filesystem::perms;
        return platform::replace_file(
            path_, entry, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    }

    Result<void> disable(const std::string&) override {
        // A missing file makes unlink fail, which is how disabling an absent entry becomes an
        // error.
        if (::unlink(path_.c_str()) != 0)
            return platform::last_os_error();
        return {};
    }

    Result<bool> is_enabled(const std::string&) override {
        std::ifstream file(path_);
        if (!file) {
            // errno is copied at once, before another call can change it. A missing file or folder
            // simply means not enabled; other failures, such as denied access, are reported.
            int code = errno;
            if (code == ENOENT || code == ENOTDIR)
                return false;
            return platform::os_error(code);
        }
        bool in_entry = false, has_exec = false, switched_off = false;
        std::string line;
        while (std::getline(file, line)) {
            // getline strips only the newline, so a file with CRLF endings would otherwise fail
            // the comparisons below.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.starts_with('[')) {
                // Keys count only inside this group; another header, such as that of a desktop
                // action, ends it.
                in_entry = line == "[Desktop Entry]";
                continue;
            }
            if (!in_entry)
                continue;
            auto eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            auto trim = [](std::string s) {
                // For blank text both searches find nothing: the first erase clears the string,
                // and npos + 1 wraps to 0, which is a valid position in an empty string.
                s.erase(0, s.find_first_not_of(" \t"));
                s.erase(s.find_last_not_of(" \t") + 1);
                return s;
            };
            std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
            // The flags only ever go from false to true, so when a key is repeated, one line that
            // switches the entry off is enough.
            has_exec |= key == "Exec" && !value.empty();
            switched_off |= (key == "X-GNOME-Autostart-enabled" && value == "false") ||
                            (key == "Hidden" && value == "true");
        }
        return has_exec && !switched_off;
    }

private:
    // Creates each missing folder from the top down, since mkdir makes one level at a time. For
    // /home/u/.config/autostart it tries /home, /home/u, /home/u/.config and, once no slash is
    // left, the whole path. Folders that already exist are accepted and keep their permissions.
    Result<void> make_folders() const {
        for (size_t slash = 1; slash != std::string::npos;) {
            slash = folder_.find('/', slash + 1);
            std::string part = folder_.substr(0, slash);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return platform::last_os_error();
        }
        return {};
    }

    // Declared before path_, whose initializer reads it.
    std::string folder_;
    std::string path_;
};

// Where no configuration folder can be found, the entry has no place: every operation says so, rather
// than writing under the file system's root or the working directory.
class HomelessStore final : public AutostartStore {
public:
    explicit HomelessStore(Error error) : error_(std::move(error)) {}

    Result<void> enable(const std::string&, const std::string&, const std::vector<std::string>&) override {
        return error_;
    }
    Result<void> disable(const std::string&) override { return error_; }
    Result<bool> is_enabled(const std::string&) override { return error_; }

private:
    Error error_;
};

} // namespace

// Never returns null: a missing configuration folder shows up when the store is used, not here.
std::shared_ptr<AutostartStore> platform_store(const std::string& identifier,
                                               const Result<std::filesystem::path>& config_folder) {
    if (!config_folder)
        return std::make_shared<HomelessStore>(config_folder.error());
    return std::make_shared<DesktopEntryStore>((*config_folder / "autostart").string(), identifier);
}

} // namespace kovel::services::autostart
