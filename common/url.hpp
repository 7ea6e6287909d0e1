#pragma once

// Absolute URL parsing as browsers do it: the basic URL parser of the WHATWG URL Standard, without a
// base URL. Special schemes (ftp, file, http, https, ws, wss) and custom schemes such as
// kovel://localhost/index.html are supported. Input is UTF-8; the parsed URL is pure ASCII.
//
// Not implemented: internationalised domain names. A special URL whose host is not ASCII (after
// percent-decoding), or has a label starting with "xn--", is refused with the error
// "internationalized domain names are not supported" instead of being converted to Punycode.

#include "common/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovel {

class Url {
public:
    enum class HostKind {
        none,   // no host at all (e.g. "mailto:x", "foo:/path")
        empty,  // the empty host (e.g. "file:///etc", "foo:///x")
        domain, // a (lower-cased) ASCII domain, special schemes only
        ipv4,   // an IPv4 address, serialized in dotted-decimal form
        ipv6,   // an IPv6 address, serialized in brackets "[...]"
        opaque, // the host of a non-special URL, percent-encoded but otherwise as written
    };

    // Parses an absolute URL. Errors: "relative URL without a base" for input without a scheme;
    // otherwise a short message such as "empty host", "invalid port number",
    // "invalid domain character", "invalid IPv4 address", "invalid IPv6 address".
    static Result<Url> parse(std::string_view input);

    // The scheme, lower-cased, without the trailing ":".
    const std::string& scheme() const { return scheme_; }
    // User name and password, percent-encoded; empty when absent.
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    // The serialized host (IPv6 addresses in brackets); empty when there is no host.
    const std::string& host() const { return host_; }
    HostKind host_kind() const { return host_kind_; }
    bool has_host() const { return host_kind_ != HostKind::none; }
    // The port; absent when none was given or it is the scheme's default port.
    std::optional<std::uint16_t> port() const { return port_; }
    // The serialized path: "/a/b" for hierarchical paths (after dot-segment removal), the text
    // itself for an opaque path ("mailto:x" has the path "x"); may be empty for non-special URLs.
    const std::string& path() const { return path_; }
    bool has_opaque_path() const { return opaque_path_; }
    // Query and fragment without "?" and "#"; absent when the URL has none (an empty "?" gives "").
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    bool is_special() const;

    // The URL serializer: the canonical form of the whole URL.
    std::string href() const;
    // The serialized origin: "scheme://host[:port]" for http, https, ws, wss and ftp (and for a
    // blob URL wrapping an http or https URL); "null" (an opaque origin) for every other scheme,
    // including file and custom schemes such as kovel: and ipc:.
    std::string origin() const;

    friend bool operator==(const Url&, const Url&) = default;

private:
    std::string scheme_;
    std::string username_;
    std::string password_;
    std::string host_;
    HostKind host_kind_ = HostKind::none;
    std::optional<std::uint16_t> port_;
    std::string path_;
    bool opaque_path_ = false;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;

    friend class UrlParser;
};

// True for ftp, file, http, https, ws and wss.
bool is_special_scheme(std::string_view scheme);
// 21 for ftp, 80 for http and ws, 443 for https and wss; absent otherwise (file included).
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Building blocks of the parser that the URL Pattern engine reuses for canonicalisation.
namespace url_detail {

enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo, component };

// UTF-8 percent-encodes every byte of `input` that is in `set` (all bytes >= 0x80 are).
void percent_encode_append(std::string& out, std::string_view input, EncodeSet set);
std::string percent_encode(std::string_view input, EncodeSet set);

// The host parser; returns the serialized host. `is_opaque` is true for non-special URLs.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

// Runs the path state of the parser over `input` as the API setters do (state override: "?" and
// "#" are ordinary path characters) and returns the serialized path, e.g. "/a/../b c" -> "/b%20c".
std::string canonicalize_path(std::string_view input, bool special);

} // namespace url_detail

} // namespace kovel
