/*
 * Offers path arithmetic and folder lookup to page script as named commands. Arguments are decoded
 * first, a base directory from its code, and a handler then passes them to the path rules, which
 * do the work. The service owns a Places, three functions through which those rules ask for
 * folders. The plain make_service fills it with platform lookups, the other takes it from the
 * caller.
 */
#include "services/path/path.hpp"

#include "bridge/command_table.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "shell/app.hpp"

#include <filesystem>

namespace kovel::bridge {

// Page script names a base directory by its numeric code.
template <> struct ArgDecoder<services::path::BaseDirectory> {
    // The number is decoded first, so a value that is not one fails there; a number outside the
    // enum fails below. Code 99, for example, is refused with a message that gives the range 1 to
    // 23.
    static Result<services::path::BaseDirectory> decode(const nlohmann::json& value) {
        auto code = TRY(ArgDecoder<std::uint32_t>::decode(value));
        if (auto directory = services::path::base_directory_from_code(code))
            return *directory;
        return make_error("unknown base directory " + std::to_string(code) + ", expected a code from " +
                          std::to_string(static_cast<int>(services::path::kFirstBaseDirectory)) + " to " +
                          std::to_string(static_cast<int>(services::path::kLastBaseDirectory)));
    }
};

} // namespace kovel::bridge

namespace kovel::services::path {
namespace {

// The current directory is read on each call, so the result follows a change of it. The error_code
// overload turns a failed read into an error result instead of an exception.
Result<std::string> resolve_in_current_directory(const std::vector<std::string>& segments) {
    std::error_code error;
    auto current = std::filesystem::current_path(error);
    if (error)
        return make_error("could not read the current directory: " + error.message());
    return resolve(segments, current.string());
}

// Path arithmetic for page script, and the user's and the program's folders.
class PathService final : public shell::AppAwareService {
public:
    explicit PathService(Places places) : places_(std::move(places)) {}

    std::string_view name() const override { return "path"; }

    // Path arithmetic is quick, but the folder lookup may read the desktop's files: off the UI thread.
    std::vector<bridge::Command> commands() override {
        using Segments = std::vector<std::string>;
        // The table is static, so it is built once for all instances. Its handlers therefore take
        // the service as an argument instead of capturing one, and bind names the instance to use.
        static const bridge::CommandTable<PathService> commands(
            bridge::RunsOn::Workers,
            {
                {"normalize",
                 {"path"},
                 [](PathService&, const std::string& path) { return normalize(path); }},
                {"dirname", {"path"}, [](PathService&, const std::string& path) { return dirname(path); }},
                {"extname", {"path"}, [](PathService&, const std::string& path) { return extname(path); }},
                {"is_absolute",
                 {"path"},
                 [](PathService&, const std::string& path) { return is_absolute(path); }},
                {"basename",
                 {"path", "ext"},
                 [](PathService&, const std::string& path, const std::optional<std::string>& suffix) {
                     // A missing suffix becomes an empty one, for which basename strips nothing.
                     return basename(path, suffix.value_or(""));
                 }},
                {"join", {"paths"}, [](PathService&, const Segments& segments) { return join(segments); }},
                {"resolve",
                 {"paths"},
                 [](PathService&, const Segments& segments) {
                     return resolve_in_current_directory(segments);
                 }},
                {"resolve_directory", {"directory", "path"}, &PathService::resolve_directory},
            });
        return commands.bind(*this);
    }

private:
    Result<std::string> resolve_directory(BaseDirectory directory,
                                          const std::optional<std::string>& relative) const {
        // The qualified name is needed: inside the class, the plain name finds this member and
        // hides the free function.
        return path::resolve_directory(directory, relative.value_or(""), places_,
                                       app().context().identity().identifier);
    }

    Places places_;
};

// A folder platform/ found, as text; none when it found none.
template <typename Found> std::optional<std::string> found_text(const Found& found) {
    return found ? std::optional(platform::path_text(*found)) : std::nullopt;
}

// Each case turns the platform's answer into text or none, so the rules need no knowledge of how a
// lookup can fail.
std::optional<std::string> system_folder(Place place) {
    switch (place) {
    case Place::Home:
        return found_text(platform::home_folder());
    case Place::Config:
        return found_text(platform::config_folder());
    case Place::Data:
        return found_text(platform::data_folder());
    case Place::Cache:
        return found_text(platform::cache_folder());
    case Place::Runtime:
        return found_text(platform::runtime_folder());
    case Place::Temporary:
        // Empty when Windows cannot say.
        if (auto folder = platform::temporary_folder(); !folder.empty())
            return platform::path_text(folder);
        return std::nullopt;
    case Place::Executables:
        return found_text(platform::executables_folder());
    case Place::Fonts:
        return found_text(platform::fonts_folder());
    }
    // Reached only by a value outside the enum, as each case above returns.
    return std::nullopt;
}

// The members are functions, not stored folders, so the system is asked at the time of a request
// and only for the folder it needs.
Places system_places() {
    return {
        .folder = &system_folder,
        .user_folder = [](platform::UserFolder folder) { return found_text(platform::user_folder(folder)); },
        .executable = [] { return found_text(platform::executable_file()); },
    };
}

} // namespace

std::unique_ptr<shell::Service> make_service(Places places) {
    return std::make_unique<PathService>(std::move(places));
}
std::unique_ptr<shell::Service> make_service() {
    return make_service(system_places());
}

} // namespace kovel::services::path
