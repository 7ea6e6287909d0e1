#pragma once

#include "common/result.hpp"
#include "platform/folders.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Path arithmetic with this platform's rules (platform/path_syntax.hpp: which characters separate, which
// roots make a path absolute; results are written with the system's own separator), and where the user's
// and the program's folders are. Pure: the system is reached only through `Places`.
namespace kovel::services::path {

using platform::UserFolder;

bool is_absolute(std::string_view path);
// Drops "." and repeated separators and lets ".." remove the component before it (never climbing above
// the root); keeps a trailing separator. An empty result is ".".
std::string normalize(std::string_view path);
// The non-empty segments joined with separators, normalised; "." when all are empty.
std::string join(const std::vector<std::string>& segments);
// The absolute, normalised path that the segments lead to: read from the right until one is absolute,
// with `current_directory` (absolute) in front when none is. No trailing separator.
std::string resolve(const std::vector<std::string>& segments, std::string_view current_directory);
// All but the last component, trailing separators ignored: "/a/b/" -> "/a", "a" -> ".", "/a" -> "/".
std::string dirname(std::string_view path);
// The last component, trailing separators ignored, without `suffix` when it ends with it and is longer.
std::string basename(std::string_view path, std::string_view suffix = {});
// The last component's extension from its last dot ("a.tar.gz" -> ".gz"); none for names that only start
// with a dot (".profile") and for "..".
std::string extname(std::string_view path);

// The folders a page can ask for, by the numeric code that page script sends.
enum class BaseDirectory {
    Audio = 1,
    Cache,
    Config,
    Data,
    LocalData,
    Document,
    Download,
    Picture,
    Public,
    Video,
    Resource,
    Temp,
    AppConfig,
    AppData,
    AppLocalData,
    AppCache,
    AppLog,
    Desktop,
    Executable,
    Font,
    Home,
    Runtime,
    Template,
};
inline constexpr auto kFirstBaseDirectory = BaseDirectory::Audio;
inline constexpr auto kLastBaseDirectory = BaseDirectory::Template;

std::optional<BaseDirectory> base_directory_from_code(std::uint32_t code);
std::string_view base_directory_name(BaseDirectory directory);

// The system's folders that the base directories start from (platform/folders.hpp says where they are).
enum class Place { Home, Config, Data, Cache, Runtime, Temporary, Executables, Fonts };

// What the folder lookup reads from the system.
struct Places {
    std::function<std::optional<std::string>(Place place)> folder;
    std::function<std::optional<std::string>(UserFolder folder)> user_folder;
    std::function<std::optional<std::string>()> executable;
};

// The folder as `places` gives it (a relative answer counts as none); the App* folders are the program's
// own, named by `identifier`, inside the user's. Fails when the system has no such folder.
Result<std::string> base_directory(BaseDirectory directory, const Places& places,
                                   std::string_view identifier);
// `relative` inside the folder. An absolute path or a ".." component is refused, so that the result never
// leaves the folder.
Result<std::string> resolve_directory(BaseDirectory directory, std::string_view relative,
                                      const Places& places, std::string_view identifier);

} // namespace kovel::services::path
