#pragma once

// URL patterns in the constructor-string syntax of the WHATWG URL Pattern Standard, e.g.
// "https://*.example.com", "http://localhost:5173", "https://example.com/app/:page/*".
//
// A pattern string is split into the eight components (protocol, username, password, hostname,
// port, pathname, search, hash); each component is parsed into parts and compiled on its own:
// literal text, "*" (full wildcard), named groups ":name" (a segment wildcard: no "." in a hostname,
// no "/" in a pathname, anything non-empty elsewhere), "{...}" groups and the modifiers "?", "*" and
// "+". Characters with a meaning are escaped with "\". Matching is done by a small set-of-positions
// matcher over the parts (no regular expressions, no backtracking blow-up).
//
// Refused with an error: regular-expression groups "(...)" (other than the two that spell a
// wildcard, "(.*)" and the component's segment wildcard), patterns without a scheme (they would need
// a base URL), and patterns that are not valid UTF-8.

#include "common/result.hpp"
#include "common/url.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kovel {

// One compiled component of a URL pattern.
class UrlPatternComponent {
public:
    enum class PartType : std::uint8_t { fixed_text, segment_wildcard, full_wildcard };
    enum class Modifier : std::uint8_t { none, optional, zero_or_more, one_or_more };
    struct Part {
        PartType type = PartType::fixed_text;
        Modifier modifier = Modifier::none;
        std::string name; // group name ("0", "1", ... for unnamed wildcards); empty for fixed text
        std::string prefix;
        std::string value; // the literal text of a fixed-text part
        std::string suffix;
    };

    // Whole-string match of one URL component (e.g. a URL's host) against this component.
    bool matches(std::string_view input) const;

    // The component's canonical pattern string, as the standard's URLPattern getters give it.
    const std::string& pattern_string() const { return pattern_string_; }
    const std::vector<Part>& parts() const { return parts_; }

private:
    enum class Shape : std::uint8_t { general, anything, exact, starts_with, ends_with };

    std::vector<Part> parts_;
    std::string pattern_string_;
    char delimiter_ = 0; // '.' for hostnames, '/' for special pathnames, 0 for none
    Shape shape_ = Shape::general;
    std::string exact_; // the literal of the exact, starts_with and ends_with shapes

    friend class UrlPatternCompiler;
};

class UrlPattern {
public:
    enum class Component { protocol, username, password, hostname, port, pathname, search, hash };

    // Compiles a constructor string with the access-control defaults:
    // a pattern that gives no path, an empty path or only "/" matches any path; one that gives no
    // (or an empty) query matches any query; one that gives no (or an empty) fragment matches any
    // fragment. Everything else follows the standard: components the string does not give become
    // "*" (so user name and password are "*"), and a port that the string leaves out, or gives as
    // the scheme's default port, is the empty string, which matches URLs without an explicit port.
    static Result<UrlPattern> compile(std::string_view constructor_string);

    // The same without the access-control defaults: exactly `new URLPattern(constructor_string)`.
    // ("https://example.com/" then matches only the path "/"; query and fragment stay wildcards.)
    static Result<UrlPattern> compile_standard(std::string_view constructor_string);

    // True if every component of the URL matches the pattern's component.
    bool matches(const Url& url) const;
    // Parses `url` first; false if it does not parse.
    bool matches(std::string_view url) const;

    // The text the pattern was compiled from.
    const std::string& text() const { return text_; }

    const UrlPatternComponent& component(Component which) const {
        return components_[static_cast<std::size_t>(which)];
    }
    // The canonical pattern string of each component (as URLPattern's getters).
    const std::string& protocol() const { return component(Component::protocol).pattern_string(); }
    const std::string& username() const { return component(Component::username).pattern_string(); }
    const std::string& password() const { return component(Component::password).pattern_string(); }
    const std::string& hostname() const { return component(Component::hostname).pattern_string(); }
    const std::string& port() const { return component(Component::port).pattern_string(); }
    const std::string& pathname() const { return component(Component::pathname).pattern_string(); }
    const std::string& search() const { return component(Component::search).pattern_string(); }
    const std::string& hash() const { return component(Component::hash).pattern_string(); }

private:
    std::string text_;
    // Indexed by Component. A default-constructed pattern matches no URL.
    std::array<UrlPatternComponent, 8> components_;

    friend class UrlPatternCompiler;
};

} // namespace kovel
