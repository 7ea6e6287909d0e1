#include "config/acl.hpp"

#include "common/glob.hpp"

#include <set>

namespace kovel::config {
namespace {

constexpr std::string_view kMainWindow = "main";

std::string full_command_name(const PermissionManifest& manifest, const std::string& command) {
    return "plugin:" + manifest.service() + "|" + command;
}

// Resolves granted permission names to command names, following default sets and their references.
class PermissionResolver {
public:
    explicit PermissionResolver(const std::vector<PermissionManifest>& catalogue) : catalogue_(catalogue) {}

    Result<void> grant(const std::string& qualified) {
        if (!visited_.insert(qualified).second)
            return {};
        auto split = qualified.rfind(':');
        if (split == std::string::npos)
            return make_error("permission " + qualified + " names no manifest");
        const PermissionManifest* manifest = find_manifest(qualified.substr(0, split));
        if (!manifest)
            return make_error("unknown permission manifest in " + qualified);
        std::string permission = qualified.substr(split + 1);
        if (permission == "default") {
            for (const auto& member : manifest->default_set) {
                bool qualified_member = member.find(':') != std::string::npos;
                if (auto granted = grant(qualified_member ? member : manifest->name + ":" + member); !granted)
                    return granted;
            }
            return {};
        }
        for (const auto& command : manifest->commands) {
            if (permission == PermissionManifest::allow_permission(command)) {
                allowed.insert(full_command_name(*manifest, command));
                return {};
            }
            if (permission == PermissionManifest::deny_permission(command)) {
                denied.insert(full_command_name(*manifest, command));
                return {};
            }
        }
        return make_error("unknown permission " + qualified);
    }

    std::set<std::string> allowed;
    std::set<std::string> denied;

private:
    const PermissionManifest* find_manifest(const std::string& name) const {
        for (const auto& manifest : catalogue_)
            if (manifest.name == name)
                return &manifest;
        return nullptr;
    }

    const std::vector<PermissionManifest>& catalogue_;
    std::set<std::string> visited_;
};

Result<std::shared_ptr<const RemotePattern>> compile_remote(std::string text) {
    auto pattern = UrlPattern::compile(text);
    if (!pattern)
        return make_error("invalid URL pattern " + text + ": " + pattern.error().message);
    return std::make_shared<const RemotePattern>(RemotePattern{std::move(text), std::move(*pattern)});
}

} // namespace

bool Grant::matches_origin(const CallOrigin& origin) const {
    if (origin.is_local() || !remote)
        return origin.is_local() && !remote;
    return remote->pattern.matches(*origin.url());
}

bool Grant::matches_labels(std::string_view window, std::string_view webview) const {
    for (const auto& pattern : webview_patterns)
        if (pattern.matches(webview))
            return true;
    for (const auto& pattern : window_patterns)
        if (pattern.matches(window))
            return true;
    return false;
}

std::vector<const Grant*> GrantMatch::list() const {
    std::vector<const Grant*> out;
    for (size_t i = 0; grants && i < grants->size(); ++i)
        if (indexes & (1u << i))
            out.push_back(&(*grants)[i]);
    return out;
}

Result<AccessControl> AccessControl::build(const DeploymentValues& deployment) {
    AccessControl acl;
    acl.catalogue_ = permission_catalogue();

    PermissionResolver resolver(acl.catalogue_);
    for (const auto& permission : granted_permissions())
        if (auto granted = resolver.grant(permission); !granted)
            return granted.error();

    std::vector<std::shared_ptr<const RemotePattern>> remotes;
    const std::string domain(deployment.service_domain);
    const std::string dev_host(deployment.dev_host);
    for (std::string text : {"https://" + domain, "https://*." + domain, std::string("http://localhost:5173"),
                             "http://" + dev_host + ":5173"}) {
        auto remote = compile_remote(std::move(text));
        if (!remote)
            return remote.error();
        remotes.push_back(std::move(*remote));
    }

    auto main_window = Glob::compile(kMainWindow);
    if (!main_window)
        return main_window.error();
    std::vector<Grant> grants;
    grants.push_back({nullptr, {*main_window}, {}});
    for (const auto& remote : remotes)
        grants.push_back({remote, {*main_window}, {}});
    for (const auto& command : resolver.allowed)
        acl.allowed_.emplace(command, grants);
    for (const auto& command : resolver.denied)
        acl.denied_.emplace(command, grants);
    return acl;
}

GrantMatch AccessControl::check(std::string_view command, std::string_view window, std::string_view webview,
                                const CallOrigin& origin) const {
    if (auto denied = denied_.find(command); denied != denied_.end())
        for (const auto& grant : denied->second)
            if (grant.matches_origin(origin))
                return {};
    auto found = allowed_.find(command);
    if (found == allowed_.end())
        return {};
    GrantMatch match{&found->second, 0};
    for (size_t i = 0; i < found->second.size(); ++i) {
        const Grant& grant = found->second[i];
        if (grant.matches_labels(window, webview) && grant.matches_origin(origin))
            match.indexes |= 1u << i;
    }
    return match;
}

std::string not_allowed_message(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

} // namespace kovel::config
