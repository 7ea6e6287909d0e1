/*
 * Answers path commands from page script: text operations such as normalize and join, resolving
 * against the current directory, and finding base directories. A call enters at `handle`, is
 * matched in a static command table, and ends in a function of `paths`. What that code needs from
 * the system (environment variables, user folders, the executable's path) comes in as a set of
 * callbacks held by the service, so a caller can supply its own set or take the one built here
 * from the running system.
 */
#include "bridge/command_table.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "shell/app.hpp"
#include "shell/builtin/builtin.hpp"

#include <cstdlib>
#include <filesystem>

namespace kovel::bridge {

// Page script names a base directory by its numeric code.
template <> struct ArgDecoder<shell::paths::BaseDirectory> {
    static Result<shell::paths::BaseDirectory> decode(const nlohmann::json& value) {
        auto code = TRY(ArgDecoder<std::uint32_t>::decode(value));
        // A number that matches no directory becomes an error naming the code and the accepted
        // range, so a bad code does not reach `resolve_directory`.
        if (auto directory = shell::paths::base_directory_from_code(code))
            return *directory;
        return make_error("unknown base directory " + std::to_string(code) + ", expected a code from " +
                          std::to_string(static_cast<int>(shell::paths::kFirstBaseDirectory)) + " to " +
                          std::to_string(static_cast<int>(shell::paths::kLastBaseDirectory)));
    }
};

} // namespace kovel::bridge

namespace kovel::shell::builtin {
namespace {

// The current directory is read again on each call, so a change of it shows in the next answer.
// The `error_code` overload turns a failed read into an error result instead of an exception.
Result<std::string> resolve(const std::vector<std::string>& segments) {
    std::error_code error;
    auto current = std::filesystem::current_path(error);
    if (error)
        return make_error("could not read the current directory: " + error.message());
    return paths::resolve(segments, current.string());
}

// Path arithmetic for page script, and the user's and the program's folders.
class PathService final : public AppAwareService {
public:
    explicit PathService(paths::Places places) : places_(std::move(places)) {}

    std::string_view name() const override { return "path"; }

    bool handle(const bridge::Invoke& invoke) override {
        using Segments = std::vector<std::string>;
        // Built once, at the first call, and shared by all instances. The handlers therefore
        // receive the service as a parameter and must not capture `this`.
        static const bridge::CommandTable<PathService> commands = {
            {"normalize",
             {"path"},
             [](PathService&, const std::string& path) { return paths::normalize(path); }},
            {"dirname", {"path"}, [](PathService&, const std::string& path) { return paths::dirname(path); }},
            {"extname", {"path"}, [](PathService&, const std::string& path) { return paths::extname(path); }},
            {"is_absolute",
             {"path"},
             [](PathService&, const std::string& path) { return paths::is_absolute(path); }},
            {"basename",
             {"path", "ext"},
             [](PathService&, const std::string& path, const std::optional<std::string>& suffix) {
                 return paths::basename(path, suffix.value_or(""));
             }},
            {"join", {"paths"}, [](PathService&, const Segments& segments) { return paths::join(segments); }},
            {"resolve", {"paths"}, [](PathService&, const Segments& segments) { return resolve(segments); }},
            {"resolve_directory", {"directory", "path"}, &PathService::resolve_directory},
        };
        return commands.dispatch(*this, invoke);
    }

private:
    // With no relative path given, the empty string is passed on. The app's identifier is read at
    // call time, not stored in the constructor.
    Result<std::string> resolve_directory(paths::BaseDirectory directory,
                                          const std::optional<std::string>& relative) const {
        return paths::resolve_directory(directory, relative.value_or(""), places_,
                                        app().context().identity().identifier);
    }

    paths::Places places_;
};

paths::Places system_places() {
    return {
        .variable = [](std::string_view name) -> std::optional<std::string> {
            // `getenv` needs a terminated string, which a `string_view` does not promise, hence
            // the copy.
            const char* value = std::getenv(std::string(name).c_str());
            // A variable that is set but empty counts as unset.
            if (!value || !*value)
                return std::nullopt;
            // The return copies the text into a `std::string`, so the result does not point into
            // the environment.
            return value;
        },
        .user_folder = [](platform::UserFolder folder) -> std::optional<std::string> {
            auto found = platform::user_folder(folder);
            return found ? std::optional(platform::path_text(*found)) : std::nullopt;
        },
        .executable = []() -> std::optional<std::string> {
            auto found = platform::executable_file();
            return found ? std::optional(platform::path_text(*found)) : std::nullopt;
        },
    };
}

} // namespace

// Takes the lookups from the caller; the overload below passes those of the running system.
std::unique_ptr<Service> path_service(paths::Places places) {
    return std::make_unique<PathService>(std::move(places));
}
std::unique_ptr<Service> path_service() {
    return path_service(system_places());
}

} // namespace kovel::shell::builtin
