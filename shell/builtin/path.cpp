#include "shell/app.hpp"
#include "shell/builtin/builtin.hpp"
#include "shell/places.hpp"

#include <cstdlib>
#include <filesystem>
#include <map>

namespace kovel::bridge {

// Page script names a base directory by its numeric code.
template <> struct ArgDecoder<shell::paths::BaseDirectory> {
    static Result<shell::paths::BaseDirectory> decode(const nlohmann::json& value) {
        auto code = ArgDecoder<std::uint32_t>::decode(value);
        if (!code)
            return code.error();
        if (auto directory = shell::paths::base_directory_from_code(*code))
            return *directory;
        return make_error("unknown base directory " + std::to_string(*code) + ", expected a code from " +
                          std::to_string(static_cast<int>(shell::paths::kFirstBaseDirectory)) + " to " +
                          std::to_string(static_cast<int>(shell::paths::kLastBaseDirectory)));
    }
};

} // namespace kovel::bridge

namespace kovel::shell::builtin {
namespace {

using PathCommand = std::function<Result<nlohmann::json>(const bridge::Invoke&)>;

// A command whose one argument is `path`.
template <class Rule> PathCommand on_path(Rule rule) {
    return [rule](const bridge::Invoke& invoke) -> Result<nlohmann::json> {
        auto path = invoke.arg<std::string>("path");
        if (!path)
            return path.error();
        return nlohmann::json(rule(*path));
    };
}

// A command whose one argument is the list `paths`.
template <class Rule> PathCommand on_paths(Rule rule) {
    return [rule](const bridge::Invoke& invoke) -> Result<nlohmann::json> {
        auto segments = invoke.arg<std::vector<std::string>>("paths");
        if (!segments)
            return segments.error();
        return rule(*segments);
    };
}

Result<nlohmann::json> resolve(const std::vector<std::string>& segments) {
    std::error_code error;
    auto current = std::filesystem::current_path(error);
    if (error)
        return make_error("could not read the current directory: " + error.message());
    return nlohmann::json(paths::resolve(segments, current.string()));
}

// The path commands that need nothing but their arguments.
const std::map<std::string, PathCommand, std::less<>>& path_commands() {
    static const std::map<std::string, PathCommand, std::less<>> commands = {
        {"normalize", on_path([](const std::string& path) { return paths::normalize(path); })},
        {"dirname", on_path([](const std::string& path) { return paths::dirname(path); })},
        {"extname", on_path([](const std::string& path) { return paths::extname(path); })},
        {"is_absolute", on_path([](const std::string& path) { return paths::is_absolute(path); })},
        {"join", on_paths([](const std::vector<std::string>& segments) -> Result<nlohmann::json> {
             return nlohmann::json(paths::join(segments));
         })},
        {"resolve", on_paths(resolve)},
        {"basename",
         [](const bridge::Invoke& invoke) -> Result<nlohmann::json> {
             auto path = invoke.arg<std::string>("path");
             if (!path)
                 return path.error();
             auto suffix = invoke.arg<std::optional<std::string>>("ext");
             if (!suffix)
                 return suffix.error();
             return nlohmann::json(paths::basename(*path, suffix->value_or("")));
         }},
    };
    return commands;
}

// Path arithmetic for page script, and the user's and the program's folders.
class PathService final : public AppAwareService {
public:
    explicit PathService(paths::Places places) : places_(std::move(places)) {}

    std::string_view name() const override { return "path"; }

    bool handle(const bridge::Invoke& invoke) override {
        if (invoke.command_name == "resolve_directory") {
            invoke.answer(resolve_directory(invoke));
            return true;
        }
        auto command = path_commands().find(invoke.command_name);
        if (command == path_commands().end())
            return false;
        invoke.answer(command->second(invoke));
        return true;
    }

private:
    Result<std::string> resolve_directory(const bridge::Invoke& invoke) const {
        auto directory = invoke.arg<paths::BaseDirectory>("directory");
        if (!directory)
            return directory.error();
        auto relative = invoke.arg<std::optional<std::string>>("path");
        if (!relative)
            return relative.error();
        return paths::resolve_directory(*directory, relative->value_or(""), places_,
                                        app().context().identity().identifier);
    }

    paths::Places places_;
};

paths::Places system_places() {
    return {
        .variable = [](std::string_view name) -> std::optional<std::string> {
            const char* value = std::getenv(std::string(name).c_str());
            if (!value || !*value)
                return std::nullopt;
            return value;
        },
        .user_folder = user_folder,
        .executable = executable_path,
    };
}

} // namespace

std::unique_ptr<Service> path_service(paths::Places places) {
    return std::make_unique<PathService>(std::move(places));
}
std::unique_ptr<Service> path_service() {
    return path_service(system_places());
}

} // namespace kovel::shell::builtin
