#include "services/path/path_rules.hpp"

#include <algorithm>
#include <array>
#include <iterator>

namespace kovel::services::path {
namespace {

constexpr char kSeparator = '/';

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(kSeparator, start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The components left after "." and ".." have been applied. Above the root ".." is dropped; above the start
// of a relative path it is kept.
std::vector<std::string_view> simplified(std::string_view path, bool keep_leading_parents) {
    std::vector<std::string_view> kept;
    for (auto part : components(path)) {
        if (part == ".")
            continue;
        const bool parent = part == "..";
        if (parent && !kept.empty() && kept.back() != "..")
            kept.pop_back();
        else if (!parent || keep_leading_parents)
            kept.push_back(part);
    }
    return kept;
}

std::string joined(const std::vector<std::string_view>& parts) {
    std::string text;
    for (auto part : parts) {
        if (!text.empty())
            text += kSeparator;
        text += part;
    }
    return text;
}

std::string_view last_component(std::string_view path) {
    const std::size_t end = path.find_last_not_of(kSeparator);
    if (end == std::string_view::npos)
        return {};
    const std::size_t slash = path.rfind(kSeparator, end);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    return path.substr(start, end + 1 - start);
}

constexpr std::array<std::string_view, 23> kBaseDirectoryNames = {
    "Audio",  "Cache",   "Config",     "Data", "LocalData", "Document", "Download",     "Picture",
    "Public", "Video",   "Resource",   "Temp", "AppConfig", "AppData",  "AppLocalData", "AppCache",
    "AppLog", "Desktop", "Executable", "Font", "Home",      "Runtime",  "Template",
};
static_assert(kBaseDirectoryNames.size() == static_cast<std::size_t>(kLastBaseDirectory));

} // namespace

bool is_absolute(std::string_view path) {
    return !path.empty() && path.front() == kSeparator;
}

std::string normalize(std::string_view path) {
    const bool absolute = is_absolute(path);
    std::string body = joined(simplified(path, !absolute));
    if (body.empty() && !absolute)
        body = ".";
    if (!body.empty() && path.ends_with(kSeparator))
        body += kSeparator;
    return absolute ? kSeparator + body : body;
}

std::string join(const std::vector<std::string>& segments) {
    std::string path;
    for (const auto& segment : segments) {
        if (segment.empty())
            continue;
        if (!path.empty())
            path += kSeparator;
        path += segment;
    }
    return normalize(path);
}

std::string resolve(const std::vector<std::string>& segments, std::string_view current_directory) {
    // Segments before the last absolute one do not count; the rest are appended front to back, so the
    // work grows with the total length, not with its square.
    const auto last_absolute =
        std::find_if(segments.rbegin(), segments.rend(), [](const std::string& s) { return is_absolute(s); });
    const bool relative = last_absolute == segments.rend();
    std::string path = relative ? std::string(current_directory) : std::string();
    for (auto segment = relative ? segments.begin() : std::prev(last_absolute.base());
         segment != segments.end(); ++segment) {
        if (segment->empty())
            continue;
        if (!path.empty())
            path += kSeparator;
        path += *segment;
    }
    return kSeparator + joined(simplified(path, false));
}

std::string dirname(std::string_view path) {
    if (path.empty())
        return ".";
    const std::size_t end = path.find_last_not_of(kSeparator);
    if (end == std::string_view::npos)
        return std::string(1, kSeparator);
    const std::size_t slash = path.rfind(kSeparator, end);
    if (slash == std::string_view::npos)
        return ".";
    const std::size_t parent_end = path.find_last_not_of(kSeparator, slash);
    if (parent_end == std::string_view::npos)
        return std::string(1, kSeparator);
    return std::string(path.substr(0, parent_end + 1));
}

std::string basename(std::string_view path, std::string_view suffix) {
    std::string_view name = last_component(path);
    if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix))
        name.remove_suffix(suffix.size());
    return std::string(name);
}

std::string extname(std::string_view path) {
    const std::string_view name = last_component(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..")
        return {};
    return std::string(name.substr(dot));
}

std::optional<BaseDirectory> base_directory_from_code(std::uint32_t code) {
    if (code < static_cast<std::uint32_t>(kFirstBaseDirectory) ||
        code > static_cast<std::uint32_t>(kLastBaseDirectory))
        return std::nullopt;
    return static_cast<BaseDirectory>(code);
}

std::string_view base_directory_name(BaseDirectory directory) {
    return kBaseDirectoryNames[static_cast<std::size_t>(directory) - 1];
}

Result<std::string> base_directory(BaseDirectory directory, const Places& places,
                                   std::string_view identifier) {
    // Relative values are invalid under the base-directory rules and are ignored.
    auto absolute = [](std::optional<std::string> path) {
        return path && is_absolute(*path) ? path : std::nullopt;
    };
    auto variable = [&](std::string_view name) { return absolute(places.variable(name)); };
    const auto home = variable("HOME");
    // The folder named by `name`, else `fallback` inside the home folder.
    auto xdg = [&](std::string_view name, std::string_view fallback) -> std::optional<std::string> {
        if (auto value = variable(name))
            return value;
        if (home)
            return *home + kSeparator + std::string(fallback);
        return std::nullopt;
    };
    auto user = [&](UserFolder folder) { return absolute(places.user_folder(folder)); };
    auto inside = [](std::optional<std::string> folder, std::string_view name) {
        if (folder)
            *folder += kSeparator + std::string(name);
        return folder;
    };
    auto config = [&] { return xdg("XDG_CONFIG_HOME", ".config"); };
    auto data = [&] { return xdg("XDG_DATA_HOME", ".local/share"); };
    auto cache = [&] { return xdg("XDG_CACHE_HOME", ".cache"); };

    std::optional<std::string> folder;
    switch (directory) {
    case BaseDirectory::Audio:
        folder = user(UserFolder::Music);
        break;
    case BaseDirectory::Cache:
        folder = cache();
        break;
    case BaseDirectory::Config:
        folder = config();
        break;
    case BaseDirectory::Data:
    case BaseDirectory::LocalData:
        folder = data();
        break;
    case BaseDirectory::Document:
        folder = user(UserFolder::Documents);
        break;
    case BaseDirectory::Download:
        folder = user(UserFolder::Download);
        break;
    case BaseDirectory::Picture:
        folder = user(UserFolder::Pictures);
        break;
    case BaseDirectory::Public:
        folder = user(UserFolder::PublicShare);
        break;
    case BaseDirectory::Video:
        folder = user(UserFolder::Videos);
        break;
    case BaseDirectory::Resource:
        if (auto executable = absolute(places.executable()))
            folder = dirname(*executable);
        break;
    case BaseDirectory::Temp:
        folder = variable("TMPDIR").value_or("/tmp");
        break;
    case BaseDirectory::AppConfig:
        folder = inside(config(), identifier);
        break;
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData:
        folder = inside(data(), identifier);
        break;
    case BaseDirectory::AppCache:
        folder = inside(cache(), identifier);
        break;
    case BaseDirectory::AppLog:
        folder = inside(inside(data(), identifier), "logs");
        break;
    case BaseDirectory::Desktop:
        folder = user(UserFolder::Desktop);
        break;
    case BaseDirectory::Executable:
        folder = xdg("XDG_BIN_HOME", ".local/bin");
        break;
    case BaseDirectory::Font:
        folder = inside(data(), "fonts");
        break;
    case BaseDirectory::Home:
        folder = home;
        break;
    case BaseDirectory::Runtime:
        folder = variable("XDG_RUNTIME_DIR");
        break;
    case BaseDirectory::Template:
        folder = user(UserFolder::Templates);
        break;
    }
    if (!folder)
        return make_error("there is no " + std::string(base_directory_name(directory)) +
                          " directory on this system");
    return resolve({*folder}, "/");
}

Result<std::string> resolve_directory(BaseDirectory directory, std::string_view relative,
                                      const Places& places, std::string_view identifier) {
    auto folder = base_directory(directory, places, identifier);
    if (!folder || relative.empty())
        return folder;
    const std::string name(base_directory_name(directory));
    if (is_absolute(relative))
        return make_error("the path `" + std::string(relative) + "` is absolute; give a path inside the " +
                          name + " directory");
    for (auto part : components(relative))
        if (part == "..")
            return make_error("the path `" + std::string(relative) +
                              "` contains `..`; give a path inside the " + name + " directory");
    return resolve({*folder, std::string(relative)}, "/");
}

} // namespace kovel::services::path
