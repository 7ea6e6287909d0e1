/*
 * Compiles a URL pattern string into eight components and matches URLs against them. Compilation
 * splits the text leniently, fills in defaults, then tokenizes each component again strictly and
 * turns it into parts whose literals are encoded as in a parsed URL, so that matching can compare
 * bytes. The protocol is compiled before the pathname, because the schemes it matches decide how
 * the pathname is read. A component with a simple form gets a shape that one string comparison
 * answers; the others run through a matcher that carries a set of reachable text positions from
 * part to part.
 */
#include "common/url_pattern.hpp"

#include "common/text.hpp"
#include "common/url_pattern_parser.hpp"

#include <array>
#include <charconv>
#include <optional>
#include <utility>

namespace kovel {

namespace {

using url_pattern_syntax::encode_hash;
using url_pattern_syntax::encode_hostname;
using url_pattern_syntax::encode_ipv6_hostname;
using url_pattern_syntax::encode_opaque_pathname;
using url_pattern_syntax::encode_port;
using url_pattern_syntax::encode_protocol;
using url_pattern_syntax::encode_search;
using url_pattern_syntax::encode_special_pathname;
using url_pattern_syntax::encode_userinfo;
using url_pattern_syntax::Encoder;
using url_pattern_syntax::generate_pattern_string;
using url_pattern_syntax::Init;
using url_pattern_syntax::Modifier;
using url_pattern_syntax::Options;
using url_pattern_syntax::parse_constructor_string;
using url_pattern_syntax::parse_pattern_string;
using url_pattern_syntax::Part;
using url_pattern_syntax::PartType;
using url_pattern_syntax::pattern_error;
using url_pattern_syntax::Policy;
using url_pattern_syntax::tokenize;

// "*" without prefix or suffix: with any modifier it matches every string.
bool is_plain_full_wildcard(const Part& part) {
    return part.type == PartType::full_wildcard && part.prefix.empty() && part.suffix.empty();
}
// A modifier rules the shortcut out, since "{abc}?" may also match nothing and "{abc}+" may
// repeat, which one comparison with the literal can't express.
bool is_plain_fixed_text(const Part& part) {
    return part.type == PartType::fixed_text && part.modifier == Modifier::none;
}

constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp", "file", "http", "https", "ws", "wss"};

} // namespace

// Friend of UrlPatternComponent and UrlPattern.
class UrlPatternCompiler {
public:
    // Runs one component through tokenizer, parser and pattern-string generator, then picks a
    // shape. The shape stays general unless one of the cases below fits, so a part list that isn't
    // recognised still matches correctly, only more slowly.
    static Result<UrlPatternComponent> compile_component(std::string_view input, Options options,
                                                         Encoder encode) {
        auto tokens = tokenize(input, Policy::strict);
        if (!tokens)
            return tokens.error();
        auto parts = parse_pattern_string(std::move(tokens.value()), options, encode);
        if (!parts)
            return parts.error();
        UrlPatternComponent component;
        component.parts_ = std::move(parts.value());
        // Generated from the encoded parts rather than from the input, so the getters return the
        // canonical spelling.
        component.pattern_string_ = generate_pattern_string(component.parts_, options);
        component.delimiter_ = options.delimiter;
        const auto& p = component.parts_;
        // Stays true for an empty part list, so an empty component becomes exact with an empty
        // literal and matches only the empty string. The port relies on this: "" accepts only URLs
        // without an explicit port.
        bool all_fixed = true;
        for (const Part& part : p)
            all_fixed = all_fixed && part.type == PartType::fixed_text && part.modifier == Modifier::none;
        if (all_fixed) {
            component.shape_ = UrlPatternComponent::Shape::exact;
            // Several fixed parts can stand in a row: "a{}?b" parses to "a" and "b", because the
            // empty group ends the pending text but adds no part of its own.
            for (const Part& part : p)
                component.exact_ += part.value;
        } else if (p.size() == 1 && is_plain_full_wildcard(p[0])) {
            component.shape_ = UrlPatternComponent::Shape::anything;
        } else if (p.size() == 2 && is_plain_full_wildcard(p[0]) && is_plain_fixed_text(p[1])) {
            component.shape_ = UrlPatternComponent::Shape::ends_with; // e.g. "*.example.com"
            component.exact_ = p[1].value;
        } else if (p.size() == 2 && is_plain_fixed_text(p[0]) && is_plain_full_wildcard(p[1])) {
            component.shape_ = UrlPatternComponent::Shape::starts_with; // e.g. "/app*"
            component.exact_ = p[0].value;
        }
        return component;
    }

    // Tests the pattern, not its spelling: "http{s}?" and "*" both count as special because they
    // match at least one of these schemes.
    static bool matches_special_scheme(const UrlPatternComponent& protocol) {
        for (const std::string_view scheme : kSpecialSchemes) {
            if (protocol.matches(scheme))
                return true;
        }
        return false;
    }

    // Callback for the constructor-string parser, which needs the answer halfway through the
    // string to choose between an authority and a path after the scheme. An invalid protocol
    // pattern is reported from here.
    static Result<bool> protocol_is_special(std::string_view protocol) {
        auto component = compile_component(protocol, Options{}, encode_protocol);
        if (!component)
            return component.error();
        return matches_special_scheme(component.value());
    }

    static Result<UrlPattern> compile(std::string_view text, bool acl_defaults);
};

namespace {

// Recognises a leading "[" written plainly, opening a group as in "{[", or escaped as "\[". The
// length test comes first because hostname[1] is read.
bool is_ipv6_hostname_pattern(std::string_view hostname) {
    if (hostname.size() < 2)
        return false;
    return hostname[0] == '[' || ((hostname[0] == '{' || hostname[0] == '\\') && hostname[1] == '[');
}

} // namespace

Result<UrlPattern> UrlPatternCompiler::compile(std::string_view text, bool acl_defaults) {
    using C = UrlPattern::Component;
    // Checked before tokenizing, because the tokenizer takes the length of a character from its
    // first byte alone.
    if (!is_valid_utf8(text))
        return pattern_error("not valid UTF-8");
    auto tokens = tokenize(text, Policy::lenient);
    if (!tokens)
        return tokens.error();
    auto parsed = parse_constructor_string(text, std::move(tokens.value()), &protocol_is_special);
    if (!parsed)
        return parsed.error();
    Init init = std::move(parsed.value());
    if (!init[C::protocol])
        return pattern_error("no scheme in '" + std::string(text) +
                             "' (a relative pattern needs a base URL)");

    if (acl_defaults) {
        auto& pathname = init[C::pathname];
        if (!pathname || pathname->empty() || *pathname == "/")
            pathname = "*";
        auto& search = init[C::search];
        if (!search || search->empty())
            search = "*";
        auto& hash = init[C::hash];
        if (!hash || hash->empty())
            hash = "*";
    }
    // Process the init as a pattern: strip the delimiters some components may carry.
    if (auto& protocol = init[C::protocol]; protocol->ends_with(':'))
        protocol->pop_back();
    if (auto& search = init[C::search]; search && search->starts_with('?'))
        search->erase(0, 1);
    if (auto& hash = init[C::hash]; hash && hash->starts_with('#'))
        hash->erase(0, 1);
    // After this loop every value is set, which the dereferences below depend on. A port left out
    // after a hostname is already "" at this point, so it isn't widened to "*".
    for (auto& value : init.values) {
        if (!value)
            value = "*";
    }
    const std::string& protocol_text = *init[C::protocol];
    // Applies only when the protocol is literally a special scheme, so "https" with port "443"
    // becomes "" while "http{s}?" keeps its port text. Url::port() is absent for a default port,
    // so a pattern that kept "443" would match no https URL.
    if (is_special_scheme(protocol_text)) {
        if (const auto port = default_port(protocol_text); port && *init[C::port] == std::to_string(*port))
            init[C::port] = "";
    }

    UrlPattern pattern;
    pattern.text_ = std::string(text);
    struct Step {
        C component;
        Options options;
        Encoder encode;
    };
    const Options none{};
    // With "." as delimiter, ":sub" in ":sub.example.com" stops at the first dot. The 0 means that
    // no character before a group is taken as its prefix, so dots stay in the literal text.
    const Options hostname_options{'.', 0};
    const std::array<Step, 5> first_steps = {{
        {C::protocol, none, encode_protocol},
        {C::username, none, encode_userinfo},
        {C::password, none, encode_userinfo},
        {C::hostname, hostname_options,
         is_ipv6_hostname_pattern(*init[C::hostname]) ? encode_ipv6_hostname : encode_hostname},
        {C::port, none, encode_port},
    }};
    // Compiles one component into the slot given by its enum value and returns the error, or
    // nothing on success. The lambda reads init and writes pattern, so both must outlive it.
    auto compile_step = [&](const Step& step) -> std::optional<Error> {
        auto component = compile_component(*init[step.component], step.options, step.encode);
        if (!component)
            return component.error();
        pattern.components_[static_cast<std::size_t>(step.component)] = std::move(component.value());
        return std::nullopt;
    };
    for (const Step& step : first_steps) {
        if (auto error = compile_step(step))
            return std::move(*error);
    }
    // Reads the component compiled in the loop above, so the protocol step can't move to the later
    // list.
    const bool special = matches_special_scheme(pattern.components_[static_cast<std::size_t>(C::protocol)]);
    // With a special scheme "/" is both delimiter and prefix, so in "/app/:page?" the slash before
    // the group is optional together with it. Otherwise the path has no structure and a named
    // group may run across slashes.
    const std::array<Step, 3> last_steps = {{
        special ? Step{C::pathname, Options{'/', '/'}, encode_special_pathname}
                : Step{C::pathname, none, encode_opaque_pathname},
        {C::search, none, encode_search},
        {C::hash, none, encode_hash},
    }};
    for (const Step& step : last_steps) {
        if (auto error = compile_step(step))
            return std::move(*error);
    }
    return pattern;
}

// ---------------------------------------------------------------------------------------------
// Matching
//
// A component matches when the end of the text can be reached part by part. The matcher keeps the
// set of positions reachable after each part (what a backtracking regular expression explores one
// path at a time), so its cost is polynomial in the text length whatever the pattern.

namespace {

// A set of text positions 0..n; small texts need no allocation.
class PositionSet {
public:
    // Sized n + 1 for a text of n bytes, because the position after the last byte counts too;
    // texts of up to 127 bytes therefore fit the inline array. Only the part of small_ in use is
    // initialised.
    explicit PositionSet(std::size_t size) : size_(size) {
        if (size <= small_.size()) {
            bits_ = small_.data();
            std::fill(small_.begin(), small_.begin() + static_cast<std::ptrdiff_t>(size), 0);
        } else {
            large_.assign(size, 0);
            bits_ = large_.data();
        }
    }
    // bits_ points into the object's own storage, so a copy would go on using the array of its
    // source.
    PositionSet(const PositionSet&) = delete;
    PositionSet& operator=(const PositionSet&) = delete;

    // Counts a position only the first time it is added, which keeps empty() exact without a scan.
    // The index must be below size_.
    void add(std::size_t i) {
        count_ += bits_[i] ? 0 : 1;
        bits_[i] = 1;
    }
    bool has(std::size_t i) const { return bits_[i] != 0; }
    bool empty() const { return count_ == 0; }
    void clear() {
        std::fill(bits_, bits_ + size_, 0);
        count_ = 0;
    }

private:
    std::array<unsigned char, 128> small_;
    std::vector<unsigned char> large_;
    unsigned char* bits_;
    std::size_t size_;
    std::size_t count_ = 0;
};

// Tests pos first, since the unsigned subtraction would wrap and compare would throw for a
// position past the end. An empty literal matches at every position up to and including the end.
bool literal_at(std::string_view text, std::size_t pos, std::string_view literal) {
    return pos <= text.size() && text.size() - pos >= literal.size() &&
           text.compare(pos, literal.size(), literal) == 0;
}

// ends := every e such that text[s, e) matches the part's wildcard once, for some s in starts.
void wildcard_ends(const Part& part, char delimiter, std::string_view text, const PositionSet& starts,
                   PositionSet& ends) {
    const std::size_t n = text.size();
    // The earliest start is enough, because its ends include those of every later start. The start
    // itself is an end, as the wildcard may match nothing.
    if (part.type == PartType::full_wildcard) {
        // ".*": everything from the first start on.
        for (std::size_t s = 0; s <= n; ++s) {
            if (starts.has(s)) {
                for (std::size_t e = s; e <= n; ++e)
                    ends.add(e);
                return;
            }
        }
        return;
    }
    // Segment wildcard: one or more characters other than the delimiter (any character if none).
    bool active = false;
    // active means that some start lies at or before i with no delimiter since. For "a/b" with
    // start 0 and delimiter "/", position 1 is added, the slash switches active off, and 3 isn't
    // reached. A start at n yields nothing, as at least one character is needed.
    for (std::size_t i = 0; i < n; ++i) {
        if (starts.has(i))
            active = true;
        if (delimiter != 0 && text[i] == delimiter) {
            active = false;
            continue;
        }
        if (active)
            ends.add(i + 1);
    }
}

// Adds to `next` every position at which `part` can end when it starts at a position in `current`.
void advance(const Part& part, char delimiter, std::string_view text, const PositionSet& current,
             PositionSet& next) {
    const std::size_t n = text.size();
    if (part.type == PartType::fixed_text) {
        const std::string_view literal = part.value;
        const bool may_skip = part.modifier == Modifier::optional || part.modifier == Modifier::zero_or_more;
        const bool may_repeat =
            part.modifier == Modifier::zero_or_more || part.modifier == Modifier::one_or_more;
        // From position 0, "{ab}+" on "ababx" adds 2 and 4. An empty literal just keeps its
        // position; the loop condition excludes it because it would never advance.
        for (std::size_t pos = 0; pos <= n; ++pos) {
            if (!current.has(pos))
                continue;
            if (may_skip || literal.empty())
                next.add(pos);
            std::size_t at = pos;
            while (!literal.empty() && literal_at(text, at, literal)) {
                at += literal.size();
                next.add(at);
                if (!may_repeat)
                    break;
            }
        }
        return;
    }
    const std::string_view prefix = part.prefix;
    const std::string_view suffix = part.suffix;
    // Zero occurrences leave the position unchanged, and prefix and suffix are then skipped along
    // with the value.
    if (part.modifier == Modifier::optional || part.modifier == Modifier::zero_or_more) {
        for (std::size_t pos = 0; pos <= n; ++pos) {
            if (current.has(pos))
                next.add(pos);
        }
    }
    PositionSet starts(n + 1);
    for (std::size_t pos = 0; pos <= n; ++pos) {
        if (current.has(pos) && literal_at(text, pos, prefix))
            starts.add(pos + prefix.size());
    }
    // next may already hold the positions of zero occurrences, so returning here doesn't mean that
    // the part failed.
    if (starts.empty())
        return;
    PositionSet ends(n + 1);
    const bool repeated = part.modifier == Modifier::zero_or_more || part.modifier == Modifier::one_or_more;
    if (!repeated || (prefix.empty() && suffix.empty())) {
        // (?:prefix(value)suffix); a repeated wildcard without prefix and suffix matches the same
        // non-empty strings as the wildcard itself.
        wildcard_ends(part, delimiter, text, starts, ends);
    } else {
        // prefix value (suffix prefix value)* suffix: grow the set of value ends to a fixed point.
        PositionSet new_ends(n + 1);
        // For prefix "/" and a segment value on "/a/b", start 1 gives end 2, the slash there gives
        // start 3, and that gives end 4. Ends already known are passed over, so another round
        // needs a new end and the loop must finish.
        while (true) {
            new_ends.clear();
            wildcard_ends(part, delimiter, text, starts, new_ends);
            starts.clear();
            for (std::size_t e = 0; e <= n; ++e) {
                if (!new_ends.has(e) || ends.has(e))
                    continue;
                ends.add(e);
                if (literal_at(text, e, suffix) && literal_at(text, e + suffix.size(), prefix))
                    starts.add(e + suffix.size() + prefix.size());
            }
            if (starts.empty())
                break;
        }
    }
    // The suffix is checked only now, since inside a repetition a value may also be followed by
    // suffix and prefix again.
    for (std::size_t e = 0; e <= n; ++e) {
        if (ends.has(e) && literal_at(text, e, suffix))
            next.add(e + suffix.size());
    }
}

} // namespace

bool UrlPatternComponent::matches(std::string_view input) const {
    switch (shape_) {
    case Shape::anything:
        return true;
    case Shape::exact:
        return input == exact_;
    case Shape::ends_with:
        return input.ends_with(exact_);
    case Shape::starts_with:
        return input.starts_with(exact_);
    case Shape::general:
        break;
    }
    // Starts from position 0 and succeeds only if the end of the text is reachable after the last
    // part. The two sets swap roles for each part, so next has to be cleared before use.
    const std::size_t n = input.size();
    PositionSet a(n + 1);
    PositionSet b(n + 1);
    PositionSet* current = &a;
    PositionSet* next = &b;
    current->add(0);
    for (const Part& part : parts_) {
        next->clear();
        advance(part, delimiter_, input, *current, *next);
        if (next->empty())
            return false;
        std::swap(current, next);
    }
    return current->has(n);
}

Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string) {
    return UrlPatternCompiler::compile(constructor_string, true);
}

Result<UrlPattern> UrlPattern::compile_standard(std::string_view constructor_string) {
    return UrlPatternCompiler::compile(constructor_string, false);
}

bool UrlPattern::matches(const Url& url) const {
    // A port has at most five digits, so the conversion can't run out of room. Without a port the
    // view stays empty, which is what a "" port component matches.
    char port_buffer[8];
    std::string_view port_text;
    if (const auto port = url.port()) {
        const auto res = std::to_chars(port_buffer, port_buffer + sizeof port_buffer, *port);
        port_text = std::string_view(port_buffer, static_cast<std::size_t>(res.ptr - port_buffer));
    }
    // A named string gives both branches of the conditionals below the same type, so they yield a
    // reference and no temporary copy. An absent query or fragment is matched as an empty one.
    static const std::string kEmpty;
    return component(Component::hostname).matches(url.host()) &&
           component(Component::protocol).matches(url.scheme()) &&
           component(Component::port).matches(port_text) &&
           component(Component::username).matches(url.username()) &&
           component(Component::password).matches(url.password()) &&
           component(Component::pathname).matches(url.path()) &&
           component(Component::search).matches(url.query() ? *url.query() : kEmpty) &&
           component(Component::hash).matches(url.fragment() ? *url.fragment() : kEmpty);
}

// Matches the parsed, canonical form, the same form the pattern's literals were encoded to.
bool UrlPattern::matches(std::string_view url) const {
    auto parsed = Url::parse(url);
    return parsed && matches(parsed.value());
}

} // namespace kovel
