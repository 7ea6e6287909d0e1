// Start at login on Linux desktops: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<identifier>.desktop.
// The entry counts as switched off when it says X-GNOME-Autostart-enabled=false or Hidden=true.
#include "common/linux/process.hpp"
#include "common/text.hpp"
#include "services/autostart/autostart.hpp"
#include "services/window_state/config_folder.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kovel::services::autostart {
namespace {

Error os_error(int code) {
    return make_error(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
}

// One Exec argument: quoted when it holds a reserved character, with the quoting escapes, then the
// escapes of a desktop-file string value (backslash) and of field codes (percent).
std::string exec_argument(const std::string& argument) {
    static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted = argument;
    if (argument.empty() || argument.find_first_of(kReserved) != std::string::npos) {
        quoted = "\"";
        for (char c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    }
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

class DesktopEntryStore final : public AutostartStore {
public:
    DesktopEntryStore(std::string folder, std::string identifier)
        : folder_(std::move(folder)), path_(folder_ + "/" + identifier + ".desktop") {}

    Result<void> enable(const std::string& app_name, const std::string& executable,
                        const std::vector<std::string>& arguments) override {
        std::vector<std::string> exec_arguments;
        for (const auto& argument : arguments)
            exec_arguments.push_back(exec_argument(argument));
        std::string entry = "[Desktop Entry]\nType=Application\nName=" + app_name +
                            "\nExec=" + command_line(exec_argument(executable), exec_arguments) +
                            "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
        if (auto created = make_folders(); !created)
            return created;
        return write_atomically(entry);
    }

    Result<void> disable(const std::string&) override {
        if (::unlink(path_.c_str()) != 0)
            return os_error(errno);
        return {};
    }

    Result<bool> is_enabled(const std::string&) override {
        std::ifstream file(path_);
        if (!file) {
            int code = errno;
            if (code == ENOENT || code == ENOTDIR)
                return false;
            return os_error(code);
        }
        bool in_entry = false, has_exec = false, switched_off = false;
        std::string line;
        while (std::getline(file, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.starts_with('[')) {
                in_entry = line == "[Desktop Entry]";
                continue;
            }
            if (!in_entry)
                continue;
            auto eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            auto trim = [](std::string s) {
                s.erase(0, s.find_first_not_of(" \t"));
                s.erase(s.find_last_not_of(" \t") + 1);
                return s;
            };
            std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
            has_exec |= key == "Exec" && !value.empty();
            switched_off |= (key == "X-GNOME-Autostart-enabled" && value == "false") ||
                            (key == "Hidden" && value == "true");
        }
        return has_exec && !switched_off;
    }

private:
    Result<void> make_folders() const {
        for (size_t slash = 1; slash != std::string::npos;) {
            slash = folder_.find('/', slash + 1);
            std::string part = folder_.substr(0, slash);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return os_error(errno);
        }
        return {};
    }

    // A crash or a full disk never leaves half an entry behind.
    Result<void> write_atomically(const std::string& text) const {
        std::string temporary = path_ + ".XXXXXX";
        int fd = ::mkstemp(temporary.data());
        if (fd < 0)
            return os_error(errno);
        bool written = ::fchmod(fd, 0644) == 0;
        for (size_t done = 0; written && done < text.size();) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            written = n > 0;
            done += n > 0 ? static_cast<size_t>(n) : 0;
        }
        int code = errno;
        written = written && ::fsync(fd) == 0;
        if (!written)
            code = errno;
        ::close(fd);
        if (!written || ::rename(temporary.c_str(), path_.c_str()) != 0) {
            code = written ? errno : code;
            ::unlink(temporary.c_str());
            return os_error(code);
        }
        return {};
    }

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

std::shared_ptr<AutostartStore> platform_store(const std::string& identifier) {
    auto config = window_state::user_config_folder();
    if (!config)
        return std::make_shared<HomelessStore>(config.error());
    return std::make_shared<DesktopEntryStore>((*config / "autostart").string(), identifier);
}

Result<std::string> executable_path() {
    std::error_code error;
    auto path = linux_os::executable_file(error);
    if (error)
        return os_error(error.value());
    return to_valid_utf8(path.string());
}

} // namespace kovel::services::autostart
