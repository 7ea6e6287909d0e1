#pragma once

#include "common/glob.hpp"
#include "common/result.hpp"
#include "common/url.hpp"
#include "common/url_pattern.hpp"
#include "config/deployment.hpp"
#include "config/permissions.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovel::config {

// Where a call comes from: the program's own pages, or a remote page with its URL.
class CallOrigin {
public:
    static CallOrigin local() { return CallOrigin(std::nullopt); }
    static CallOrigin remote(Url url) { return CallOrigin(std::move(url)); }

    bool is_local() const { return !url_; }
    const Url* url() const { return url_ ? &*url_ : nullptr; }

private:
    explicit CallOrigin(std::optional<Url> url) : url_(std::move(url)) {}
    std::optional<Url> url_;
};

struct RemotePattern {
    std::string text;
    UrlPattern pattern;
};

// One way in which a command may be called.
struct Grant {
    std::shared_ptr<const RemotePattern> remote; // null: the grant is for local pages
    std::vector<Glob> window_patterns;
    std::vector<Glob> webview_patterns;

    bool matches_origin(const CallOrigin& origin) const;
    bool matches_labels(std::string_view window, std::string_view webview) const;
};

// The grants that allowed one call: a set of indexes into the command's grant list.
struct GrantMatch {
    const std::vector<Grant>* grants = nullptr;
    std::uint32_t indexes = 0;

    explicit operator bool() const { return indexes != 0; }
    std::vector<const Grant*> list() const;
};

// Which page may call which command in which window. Built once from the permission catalogue and
// read-only afterwards.
class AccessControl {
public:
    static Result<AccessControl> build(const DeploymentValues& deployment);

    // The matching grants of `command`, in table order, or an empty match when the call is refused.
    GrantMatch check(std::string_view command, std::string_view window, std::string_view webview,
                     const CallOrigin& origin) const;

    const std::map<std::string, std::vector<Grant>, std::less<>>& allowed() const { return allowed_; }
    const std::map<std::string, std::vector<Grant>, std::less<>>& denied() const { return denied_; }
    const std::vector<PermissionManifest>& catalogue() const { return catalogue_; }

private:
    std::vector<PermissionManifest> catalogue_;
    std::map<std::string, std::vector<Grant>, std::less<>> allowed_;
    std::map<std::string, std::vector<Grant>, std::less<>> denied_;
};

// The reply to a refused call.
std::string not_allowed_message(std::string_view command);

} // namespace kovel::config
