/*
 * Decides whether a page may call a command. AccessControl::build resolves the granted permissions
 * into allowed and denied commands and gives each the same list of grants; check then looks a
 * command up, denials first, and returns the grants that fit the caller's window, webview and
 * origin. Grants share their compiled URL patterns, and a GrantMatch points into the tables, so it
 * must not outlive the AccessControl.
 */
#include "config/acl.hpp"

#include "common/glob.hpp"

namespace kovel::config {
namespace {

constexpr std::string_view kMainWindow = "main";

Result<std::shared_ptr<const RemotePattern>> compile_remote(std::string text) {
    auto pattern = UrlPattern::compile(text);
    if (!pattern)
        return make_error("invalid URL pattern " + text + ": " + pattern.error().message);
    return std::make_shared<const RemotePattern>(RemotePattern{std::move(text), std::move(*pattern)});
}

} // namespace

// Local and remote grants never stand in for each other: a local call needs a grant without a
// pattern, and a remote call needs one whose pattern fits its URL.
bool Grant::matches_origin(const CallOrigin& origin) const {
    if (origin.is_local() || !remote)
        return origin.is_local() && !remote;
    return remote->pattern.matches(*origin.url());
}

// One hit in either list is enough, and two empty lists match nothing.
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
    // Bit i stands for grant i, so indexes 5 yields grants 0 and 2 in table order.
    for (size_t i = 0; grants && i < grants->size(); ++i)
        if (indexes & (1u << i))
            out.push_back(&(*grants)[i]);
    return out;
}

Result<AccessControl> AccessControl::build(const DeploymentValues& deployment) {
    AccessControl acl;
    acl.catalogue_ = permission_catalogue();

    auto resolved = resolve_permissions(acl.catalogue_, granted_permissions());
    if (!resolved)
        return resolved.error();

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
    // Each command ends up with five grants: one for local pages, then one for each of the four
    // remote patterns. All are tied to the main window by its label, with no webview patterns.
    grants.push_back({nullptr, {*main_window}, {}});
    for (const auto& remote : remotes)
        grants.push_back({remote, {*main_window}, {}});
    for (const auto& command : resolved->allowed)
        acl.allowed_.emplace(command, grants);
    for (const auto& command : resolved->denied)
        acl.denied_.emplace(command, grants);
    return acl;
}

GrantMatch AccessControl::check(std::string_view command, std::string_view window, std::string_view webview,
                                const CallOrigin& origin) const {
    // A denial is matched by origin alone, so it refuses the call whatever the window or webview
    // label.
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
        // The set has 32 bits, so a command's list must not grow past 32 grants. A local call from
        // window "main" sets bit 0 alone.
        if (grant.matches_labels(window, webview) && grant.matches_origin(origin))
            match.indexes |= 1u << i;
    }
    return match;
}

std::string not_allowed_message(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

} // namespace kovel::config
