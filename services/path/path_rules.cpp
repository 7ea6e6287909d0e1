/*
 * Works on paths as text and finds base directories through the functions in Places. Most
 * operations split off the root first and treat the rest as a body, so that no step can remove or
 * alter the root by mistake. The body is cut into components, "." and ".." are applied, and the
 * parts are joined again with the system's separator. base_directory picks a folder by code, and
 * resolve_directory appends a checked relative path to it.
 */
#include "services/path/path_rules.hpp"

#include "platform/path_syntax.hpp"

#include <algorithm>
#include <array>
#include <iterator>

namespace kovel::services::path {
namespace {

using platform::path_root;

constexpr auto npos = std::string_view::npos;

std::string_view separators() {
    return platform::path_separators();
}

// The separator that results are written with.
char separator() {
    return separators().front();
}

bool is_separator(char c) {
    return separators().find(c) != npos;
}

// The root as this system writes it, ending with a separator: "C:/" becomes "C:\".
std::string written_root(std::string_view root) {
    // An empty root stays empty, so a relative path does not turn into an absolute one.
    std::string text(root);
    std::ranges::replace_if(text, is_separator, separator());
    if (!text.empty() && text.back() != separator())
        text += separator();
    return text;
}

// The pieces between separators, without the empty ones: "a//b/" gives "a" and "b". They are views
// into the path, so its text must outlive them.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of(separators(), start);
        if (end == npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        // Moves past the separator. When the last piece ran to the end of the path, this puts
        // start beyond the size and ends the loop.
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
        // A ".." already kept must not be removed by the next one. With leading parents kept,
        // "a/../../b" drops "a", keeps the second ".." and gives "../b"; without them it gives
        // "b".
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
            text += separator();
        text += part;
    }
    return text;
}

// An absolute path with its root written this system's way and "." and ".." applied; no trailing separator.
std::string absolute_form(std::string_view path) {
    const std::string_view root = path_root(path);
    return written_root(root) + joined(simplified(path.substr(root.size()), false));
}

// Finds the end of the last component first, then the separator before it: in "a/b//" the end is
// index 2 and the separator index 1, which leaves "b". A body that is empty or all separators
// gives an empty view. "." and ".." are returned as they stand.
std::string_view last_component(std::string_view path) {
    const std::string_view body = path.substr(path_root(path).size());
    const std::size_t end = body.find_last_not_of(separators());
    if (end == npos)
        return {};
    const std::size_t before = body.find_last_of(separators(), end);
    const std::size_t start = before == npos ? 0 : before + 1;
    return body.substr(start, end + 1 - start);
}

// Indexed by code minus one, so the order must match the enum's.
constexpr std::array<std::string_view, 23> kBaseDirectoryNames = {
    "Audio",  "Cache",   "Config",     "Data", "LocalData", "Document", "Download",     "Picture",
    "Public", "Video",   "Resource",   "Temp", "AppConfig", "AppData",  "AppLocalData", "AppCache",
    "AppLog", "Desktop", "Executable", "Font", "Home",      "Runtime",  "Template",
};
// Codes start at 1, so the last code equals the number of names. This catches a missing name, but
// not two in the wrong order.
static_assert(kBaseDirectoryNames.size() == static_cast<std::size_t>(kLastBaseDirectory));

} // namespace

bool is_absolute(std::string_view path) {
    return !path_root(path).empty();
}

std::string normalize(std::string_view path) {
    const std::string_view root = path_root(path);
    std::string body = joined(simplified(path.substr(root.size()), root.empty()));
    // Happens when everything cancels out, as in "a/..". A path with a root needs no dot, since
    // the root itself is the result.
    if (body.empty() && root.empty())
        body = ".";
    // "a/../" becomes "./". A path that is only a root has an empty body here and so gets no
    // second separator.
    if (!body.empty() && !path.empty() && is_separator(path.back()))
        body += separator();
    return written_root(root) + body;
}

// A segment that ends or starts with a separator yields a double one, which normalize folds: "a/"
// and "/b" give "a/b". An absolute segment does not start the path afresh here, as it does in
// resolve.
std::string join(const std::vector<std::string>& segments) {
    std::string path;
    for (const auto& segment : segments) {
        if (segment.empty())
            continue;
        if (!path.empty())
            path += separator();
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
    // A reverse iterator's base is one place further on, so std::prev steps back to the absolute
    // segment itself. Where "/b" is absolute, "a", "/b", "c" starts at "/b" and gives "/b/c".
    for (auto segment = relative ? segments.begin() : std::prev(last_absolute.base());
         segment != segments.end(); ++segment) {
        if (segment->empty())
            continue;
        if (!path.empty())
            path += separator();
        path += *segment;
    }
    return absolute_form(path);
}

// Cuts the result out of the input, so separators stay as written and "." and ".." are not
// applied. In "a//b/" the last component ends at index 3, the separator before it is at 2 and the
// parent ends at 0, which gives "a".
std::string dirname(std::string_view path) {
    const std::string_view root = path_root(path);
    const std::string_view body = path.substr(root.size());
    std::string only_root = root.empty() ? "." : std::string(root);
    const std::size_t end = body.find_last_not_of(separators());
    if (end == npos)
        return only_root;
    const std::size_t before = body.find_last_of(separators(), end);
    if (before == npos)
        return only_root;
    // Steps back over repeated separators, so that the parent does not end with one.
    const std::size_t parent_end = body.find_last_not_of(separators(), before);
    if (parent_end == npos)
        return only_root;
    return std::string(path.substr(0, root.size() + parent_end + 1));
}

std::string basename(std::string_view path, std::string_view suffix) {
    std::string_view name = last_component(path);
    // The name must be longer than the suffix, so that ".txt" without ".txt" stays whole instead
    // of becoming empty.
    if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix))
        name.remove_suffix(suffix.size());
    return std::string(name);
}

std::string extname(std::string_view path) {
    const std::string_view name = last_component(path);
    const std::size_t dot = name.rfind('.');
    // The name ".." needs its own test because its last dot is at index 1, not 0. A name that ends
    // in a dot, such as "a.", has the extension ".".
    if (dot == std::string_view::npos || dot == 0 || name == "..")
        return {};
    return std::string(name.substr(dot));
}

// The range is checked on the number, before the cast, because base_directory_name uses the value
// as an index without a check of its own.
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
    // Relative answers are dropped here, before anything is appended, so each folder chosen below
    // is either absolute or none.
    auto absolute = [](std::optional<std::string> path) {
        return path && is_absolute(*path) ? path : std::nullopt;
    };
    auto place = [&](Place which) { return absolute(places.folder(which)); };
    auto user = [&](UserFolder folder) { return absolute(places.user_folder(folder)); };
    // Passes none through unchanged, which lets calls nest: for AppLog a data folder "/d" and the
    // identifier "x" give "/d/x", then "/d/x/logs".
    auto inside = [](std::optional<std::string> folder, std::string_view name) {
        if (folder)
            *folder += separator() + std::string(name);
        return folder;
    };

    std::optional<std::string> folder;
    switch (directory) {
    case BaseDirectory::Audio:
        folder = user(UserFolder::Music);
        break;
    case BaseDirectory::Cache:
        folder = place(Place::Cache);
        break;
    case BaseDirectory::Config:
        folder = place(Place::Config);
        break;
    case BaseDirectory::Data:
    case BaseDirectory::LocalData:
        folder = place(Place::Data);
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
        // The folder that holds the executable; without an absolute executable path there is none.
        if (auto executable = absolute(places.executable()))
            folder = dirname(*executable);
        break;
    case BaseDirectory::Temp:
        folder = place(Place::Temporary);
        break;
    case BaseDirectory::AppConfig:
        folder = inside(place(Place::Config), identifier);
        break;
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData:
        folder = inside(place(Place::Data), identifier);
        break;
    case BaseDirectory::AppCache:
        folder = inside(place(Place::Cache), identifier);
        break;
    case BaseDirectory::AppLog:
        folder = inside(inside(place(Place::Data), identifier), "logs");
        break;
    case BaseDirectory::Desktop:
        folder = user(UserFolder::Desktop);
        break;
    case BaseDirectory::Executable:
        folder = place(Place::Executables);
        break;
    case BaseDirectory::Font:
        folder = place(Place::Fonts);
        break;
    case BaseDirectory::Home:
        folder = place(Place::Home);
        break;
    case BaseDirectory::Runtime:
        folder = place(Place::Runtime);
        break;
    case BaseDirectory::Template:
        folder = user(UserFolder::Templates);
        break;
    }
    if (!folder)
        return make_error("there is no " + std::string(base_directory_name(directory)) +
                          " directory on this system");
    // Evens out what the system gave: a trailing separator goes, and "." and ".." are applied.
    return absolute_form(*folder);
}

Result<std::string> resolve_directory(BaseDirectory directory, std::string_view relative,
                                      const Places& places, std::string_view identifier) {
    auto folder = base_directory(directory, places, identifier);
    // Returns either the lookup's error or, for an empty relative path, the folder itself.
    if (!folder || relative.empty())
        return folder;
    const std::string name(base_directory_name(directory));
    if (is_absolute(relative))
        return make_error("the path `" + std::string(relative) + "` is absolute; give a path inside the " +
                          name + " directory");
    // Compares whole components, so a name such as "a..b" passes, while "a/../b" is refused
    // although it would stay inside.
    for (auto part : components(relative))
        if (part == "..")
            return make_error("the path `" + std::string(relative) +
                              "` contains `..`; give a path inside the " + name + " directory");
    return absolute_form(*folder + separator() + std::string(relative));
}

} // namespace kovel::services::path
