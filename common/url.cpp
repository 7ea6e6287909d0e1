/*
 * Turns absolute URL text into normalized components and writes them back as text. Url::parse
 * cleans the input and runs UrlParser, a state machine that reads byte by byte and collects the
 * components in its members; finish() then moves them into a Url, from which href() and origin()
 * build strings. Host text goes through parse_host_impl, which chooses between IPv6, opaque, IPv4
 * and domain forms. The url_detail functions give access to the same encoding, host and path rules
 * for a single component.
 */
#include "common/url.hpp"

#include "common/text.hpp"

#include <array>
#include <charconv>
#include <cstddef>
#include <vector>

namespace kovel {

namespace {

constexpr int kEof = -1;

// Requires a hex digit: there is no failure value, and any other input falls through to the last
// line and yields a meaningless number. Callers test with is_ascii_hex_digit first.
int hex_value(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// Tells whether a byte must be written as %XX in a given component. The sets nest: component
// contains userinfo, which contains path, which contains query, so a character added to query also
// changes those. Only component holds '%' (it lies between '$' and '&'), so in the other sets
// existing escapes such as "%20" pass through and are not encoded twice.
bool in_encode_set(unsigned char c, url_detail::EncodeSet set) {
    using url_detail::EncodeSet;
    // Control bytes, DEL and everything above ASCII are encoded in each set, so a multi-byte
    // character is escaped byte by byte: C3 A9 becomes "%C3%A9".
    if (c < 0x20 || c > 0x7E)
        return true;
    switch (set) {
    case EncodeSet::c0_control:
        return false;
    case EncodeSet::fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::special_query:
        return in_encode_set(c, EncodeSet::query) || c == '\'';
    case EncodeSet::path:
        return in_encode_set(c, EncodeSet::query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::userinfo:
        return in_encode_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' ||
               c == '@' || (c >= '[' && c <= ']') || c == '|';
    case EncodeSet::component:
        return in_encode_set(c, EncodeSet::userinfo) || (c >= '$' && c <= '&') || c == '+' || c == ',';
    }
    return true;
}

void append_percent_encoded_byte(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
}

void encode_byte(std::string& out, unsigned char c, url_detail::EncodeSet set) {
    if (in_encode_set(c, set))
        append_percent_encoded_byte(out, c);
    else
        out.push_back(static_cast<char>(c));
}

// Decodes in a single pass, so "%2541" gives "%41" and not "A". Incomplete or malformed escapes
// stay as they are. The result may hold arbitrary bytes, even NUL, so the host parser checks
// characters after this call, not before it.
std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        const char c = input[i];
        if (c == '%' && i + 2 < input.size() &&
            is_ascii_hex_digit(static_cast<unsigned char>(input[i + 1])) &&
            is_ascii_hex_digit(static_cast<unsigned char>(input[i + 2]))) {
            out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Returns at least one part, so callers may use back() without a check: "" gives one empty part
// and "a." gives "a" and "". The parts are views into the input and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view input) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = input.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(input.substr(start));
            return parts;
        }
        parts.push_back(input.substr(start, dot - start));
        start = dot + 1;
    }
}

// The IPv4 number parser. Values are saturated well above 2^32 (anything that large fails anyway).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty())
        return std::nullopt;
    // The prefix selects the base: "0x10" is 16, "010" is 8, and "08" fails because 8 is no octal
    // digit. A single "0" stays decimal, and "0x" with nothing after it counts as 0.
    int radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    // Clamping at 2^40 keeps the next step, at most 2^40 * 16 + 15, far inside 64 bits however
    // many digits follow. The cap is still above the largest limit in parse_ipv4, 2^32, so a
    // clamped value is rejected there.
    constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
    for (const char ch : input) {
        const int c = static_cast<unsigned char>(ch);
        int digit = 0;
        if (radix == 16 && is_ascii_hex_digit(c))
            digit = hex_value(c);
        else if ((radix == 10 && is_ascii_digit(c)) || (radix == 8 && c >= '0' && c <= '7'))
            digit = c - '0';
        else
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        if (value > kCap)
            value = kCap;
    }
    return value;
}

// Decides whether a domain has to be an IPv4 address. Only the last label counts, after dropping
// one trailing dot, so "example.1" is sent to parse_ipv4 and fails there instead of passing as a
// domain.
bool ends_in_a_number(std::string_view input) {
    std::vector<std::string_view> parts = split_dots(input);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty()) {
        // Needed beside the number parser: "09" is all digits but not valid octal, and it must
        // still lead to an IPv4 error.
        bool all_digits = true;
        for (const char c : last)
            all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(c));
        if (all_digits)
            return true;
    }
    return parse_ipv4_number(last).has_value();
}

// Accepts one to four parts, with an optional trailing dot. Every part but the last is one byte,
// and the last fills all the bytes that remain.
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
    std::vector<std::string_view> parts = split_dots(input);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (const std::string_view part : parts) {
        const auto n = parse_ipv4_number(part);
        if (!n)
            return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
    }
    // The last of n parts may use 5 - n bytes. For "192.168.257" n is 3 and the limit is 65536, so
    // 257 is allowed and spreads over the two low bytes, giving 192.168.1.1.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit)
        return std::nullopt;
    std::uint64_t ipv4 = numbers.back();
    // Part i belongs in byte i counted from the top, so the shifts are 24, 16 and 8; the last part
    // is already in place.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        ipv4 += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0)
            out.push_back('.');
    }
    return out;
}

using Ipv6 = std::array<std::uint16_t, 8>;

// Reads the text between the brackets into eight 16-bit pieces. piece_index is the next piece to
// fill, and compress remembers the index just after a "::". Pieces behind the "::" are first
// stored directly after it and moved to the end once their number is known.
std::optional<Ipv6> parse_ipv6(std::string_view input) {
    Ipv6 address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const std::size_t n = input.size();
    auto c_at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : kEof; };

    if (c_at(p) == ':') {
        if (c_at(p + 1) != ':')
            return std::nullopt;
        p += 2;
        // The "::" itself uses up one piece, which stays zero, so it stands for at least one zero
        // piece.
        ++piece_index;
        compress = piece_index;
    }
    while (c_at(p) != kEof) {
        if (piece_index == 8)
            return std::nullopt;
        // The single colon after a piece is consumed further down, so a colon seen here is the
        // second one of a "::". Only one is allowed, since two would leave the number of zeros in
        // each undetermined.
        if (c_at(p) == ':') {
            if (compress)
                return std::nullopt;
            ++p;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // Stops after four digits; a fifth is then neither a colon nor the end and is rejected
        // below.
        while (length < 4 && is_ascii_hex_digit(c_at(p))) {
            value = value * 0x10 + static_cast<unsigned>(hex_value(c_at(p)));
            ++p;
            ++length;
        }
        if (c_at(p) == '.') {
            if (length == 0)
                return std::nullopt;
            // The digits just read as hex were the first decimal part of an embedded IPv4 address,
            // so go back and read them again. The address fills two pieces, which is why
            // piece_index may be at most 6.
            p -= length;
            if (piece_index > 6)
                return std::nullopt;
            int numbers_seen = 0;
            while (c_at(p) != kEof) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (c_at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (!is_ascii_digit(c_at(p)))
                    return std::nullopt;
                while (is_ascii_digit(c_at(p))) {
                    const int number = c_at(p) - '0';
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255)
                        return std::nullopt;
                    ++p;
                }
                // Two decimal parts share one piece: 192 and 168 give 192 * 256 + 168 = 0xC0A8.
                // The index therefore advances only after the second and fourth part.
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            break;
        }
        if (c_at(p) == ':') {
            ++p;
            // Refuses a single trailing colon as in "1:". In "1::" the next character is another
            // colon, which the next round handles.
            if (c_at(p) == kEof)
                return std::nullopt;
        } else if (c_at(p) != kEof) {
            return std::nullopt;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        // Moves the pieces after the "::" to the end, last one first, and leaves zeros in the gap.
        // For "1::2" compress is 2 and piece_index is 3, so one swap exchanges pieces 2 and 7 and
        // gives 1:0:0:0:0:0:0:2.
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const Ipv6& address) {
    // Find the first longest run of more than one zero piece.
    std::optional<std::size_t> compress;
    // Starting at 1 means a single zero piece is written as "0". The strict comparison below keeps
    // the first of two equally long runs, so an address has one fixed spelling.
    std::size_t longest = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > longest) {
            longest = j - i;
            compress = i;
        }
        i = j;
    }
    std::string out;
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0)
            continue;
        ignore0 = false;
        // An empty compress compares unequal to every index. Behind an earlier piece one colon is
        // enough, because that piece has already written its own; only a run at the very start
        // needs both.
        if (compress == i) {
            out += (i == 0) ? "::" : ":";
            ignore0 = true;
            continue;
        }
        char buf[8];
        const auto res = std::to_chars(buf, buf + sizeof buf, address[i], 16);
        out.append(buf, res.ptr);
        if (i != 7)
            out.push_back(':');
    }
    return out;
}

bool is_forbidden_host_code_point(unsigned char c) {
    switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

// A '%' that is still present after percent_decode came from a malformed escape or from "%25", and
// neither may appear in a domain.
bool is_forbidden_domain_code_point(unsigned char c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// The host in the form in which href() prints it, with brackets for IPv6, together with the kind
// that tells a missing host (none) from one that is present but empty.
struct ParsedHost {
    std::string serialized;
    Url::HostKind kind = Url::HostKind::none;
};

// Brackets are tested first, for special and other schemes alike. After that an opaque host is
// only encoded, while a special scheme's host is decoded, lower-cased and checked as a domain or
// IPv4 address. The order matters: because decoding precedes the checks, "%2F" is refused like a
// plain slash and "%31" counts as the digit 1.
Result<ParsedHost> parse_host_impl(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']')
            return Error{"invalid IPv6 address"};
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return Error{"invalid IPv6 address"};
        return ParsedHost{"[" + serialize_ipv6(*address) + "]", Url::HostKind::ipv6};
    }
    if (is_opaque) {
        for (const char c : input) {
            if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
                return Error{"invalid host character"};
        }
        // An empty host is legal for non-special schemes. Its kind is empty and not none, so
        // href() still writes the "//".
        if (input.empty())
            return ParsedHost{"", Url::HostKind::empty};
        return ParsedHost{url_detail::percent_encode(input, url_detail::EncodeSet::c0_control),
                          Url::HostKind::opaque};
    }
    if (input.empty())
        return Error{"empty host"};
    std::string domain = percent_decode(input);
    // Domain to ASCII. For ASCII input without "xn--" labels this is ASCII lower-casing; anything
    // else needs UTS #46 processing, which is not implemented.
    for (char& c : domain) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return Error{"internationalized domain names are not supported"};
        c = ascii_lower(c);
    }
    // Runs after lower-casing, so "XN--" is caught as well, and on each label, not just the first.
    for (const std::string_view label : split_dots(domain)) {
        if (label.size() >= 4 && label.substr(0, 4) == "xn--")
            return Error{"internationalized domain names are not supported"};
    }
    if (domain.empty())
        return Error{"empty host"};
    for (const char c : domain) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return Error{"invalid domain character"};
    }
    if (ends_in_a_number(domain)) {
        const auto ipv4 = parse_ipv4(domain);
        if (!ipv4)
            return Error{"invalid IPv4 address"};
        return ParsedHost{serialize_ipv4(*ipv4), Url::HostKind::ipv4};
    }
    return ParsedHost{std::move(domain), Url::HostKind::domain};
}

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return is_windows_drive_letter(s) && s[1] == ':';
}

// Escaped dots count too. The path state leaves '%' alone, so "%2e" and "%2E" reach this test
// unchanged.
bool is_single_dot_segment(std::string_view s) {
    return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
    return s == ".." || equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.") ||
           equals_ignoring_ascii_case(s, "%2e%2e");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The basic URL parser (no base URL, UTF-8). States reachable only with a base are left out.

class UrlParser {
public:
    // Each state handles the byte at p and names its successor. Url::parse starts at scheme_start
    // and canonicalize_path at path_start.
    enum class State {
        scheme_start,
        scheme,
        special_authority_slashes,
        special_authority_ignore_slashes,
        path_or_authority,
        authority,
        host,
        port,
        file,
        file_slash,
        file_host,
        path_start,
        path,
        opaque_path,
        query,
        fragment,
    };

    // input_ is only a view, so the text passed in must live until run() has returned.
    UrlParser(std::string_view input, State state, bool state_override)
        : input_(input), state_(state), override_(state_override) {}

    // Runs the state machine over the input. Returns an error message on failure.
    std::optional<Error> run();

    // Moves the collected parts out of the parser, so call it once, after run() has returned no
    // error.
    Url finish();

    // Parser state that the path canonicaliser presets.
    std::string scheme;
    bool special = false;
    bool host_is_null = true;
    std::vector<std::string> path;

private:
    // Bytes come back as 0 to 255, so 0xFF cannot be confused with kEof.
    int c_at(std::ptrdiff_t i) const {
        return (i >= 0 && static_cast<std::size_t>(i) < input_.size()) ? static_cast<unsigned char>(input_[i])
                                                                       : kEof;
    }
    // The text after position p, without p itself. At the end of the input p + 1 exceeds the size,
    // where substr would throw, hence the check.
    std::string_view remaining(std::ptrdiff_t p) const {
        const auto start = static_cast<std::size_t>(p + 1);
        return start <= input_.size() ? input_.substr(start) : std::string_view{};
    }
    void shorten_path() {
        if (scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0]))
            return;
        if (!path.empty())
            path.pop_back();
    }

    std::string_view input_;
    State state_;
    // Set when only a path is being parsed. '?' and '#' are then path characters and come out as
    // "%3F" and "%23".
    bool override_;

    // Text of the component being read. A state leaves it empty for its successor, except where
    // file_host hands a drive letter on to path.
    std::string buffer_;
    bool at_sign_seen_ = false;
    // Keeps the colons of "[::1]" from being taken for the start of a port.
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;

    std::string username_;
    std::string password_;
    ParsedHost host_;
    // Empty both when no port was given and when the given one is the scheme's default.
    std::optional<std::uint16_t> port_;
    bool opaque_ = false;
    std::string opaque_path_;
    // An empty string means that a bare '?' was present; no value means no query at all. fragment_
    // makes the same distinction for '#'.
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

std::optional<Error> UrlParser::run() {
    using url_detail::EncodeSet;
    // Signed arithmetic is needed because a state may step back before the first byte: on empty
    // input path_start can leave p at -1, and the loop's increment returns it to 0. A state that
    // does --p makes its successor read the same byte again.
    const auto n = static_cast<std::ptrdiff_t>(input_.size());
    for (std::ptrdiff_t p = 0;; ++p) {
        const int c = c_at(p);
        switch (state_) {
        case State::scheme_start:
            if (is_ascii_alpha(c)) {
                buffer_.push_back(ascii_lower(static_cast<char>(c)));
                state_ = State::scheme;
            } else {
                return Error{"relative URL without a base"};
            }
            break;

        case State::scheme:
            if ((is_ascii_alpha(c) || is_ascii_digit(c)) || c == '+' || c == '-' || c == '.') {
                buffer_.push_back(ascii_lower(static_cast<char>(c)));
            } else if (c == ':') {
                scheme = std::move(buffer_);
                // A moved-from string has unspecified content, so it is cleared before the next
                // state appends to it.
                buffer_.clear();
                special = is_special_scheme(scheme);
                // Has to come before the test of special, because "file" is a special scheme too
                // but follows its own states.
                if (scheme == "file") {
                    state_ = State::file;
                } else if (special) {
                    state_ = State::special_authority_slashes;
                } else if (remaining(p).starts_with('/')) {
                    state_ = State::path_or_authority;
                    ++p;
                } else {
                    opaque_ = true;
                    state_ = State::opaque_path;
                }
            } else {
                // No scheme: the input is a relative URL, and there is no base URL.
                return Error{"relative URL without a base"};
            }
            break;

        case State::special_authority_slashes:
            if (c == '/' && remaining(p).starts_with('/')) {
                state_ = State::special_authority_ignore_slashes;
                ++p;
            } else {
                state_ = State::special_authority_ignore_slashes;
                --p;
            }
            break;

        case State::special_authority_ignore_slashes:
            if (c != '/' && c != '\\') {
                state_ = State::authority;
                --p;
            }
            break;

        case State::path_or_authority:
            if (c == '/') {
                state_ = State::authority;
            } else {
                state_ = State::path;
                --p;
            }
            break;

        case State::authority:
            if (c == '@') {
                // An earlier '@' turned out to belong to the credentials, so it is put back in
                // escaped form. For "a@b@c" the username becomes "a%40b" and the host "c"; the
                // last '@' before the host decides.
                if (at_sign_seen_)
                    buffer_.insert(0, "%40");
                at_sign_seen_ = true;
                for (const char b : buffer_) {
                    // Only the first colon separates username from password; later ones are
                    // encoded as "%3A" into the password.
                    if (b == ':' && !password_token_seen_) {
                        password_token_seen_ = true;
                        continue;
                    }
                    encode_byte(password_token_seen_ ? password_ : username_, static_cast<unsigned char>(b),
                                EncodeSet::userinfo);
                }
                buffer_.clear();
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                if (at_sign_seen_ && buffer_.empty())
                    return Error{"empty host"};
                p -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
                buffer_.clear();
                state_ = State::host;
            } else {
                buffer_.push_back(static_cast<char>(c));
            }
            break;

        case State::host:
            if (c == ':' && !inside_brackets_) {
                if (buffer_.empty())
                    return Error{"empty host"};
                auto host = parse_host_impl(buffer_, !special);
                if (!host)
                    return host.error();
                host_ = std::move(host.value());
                host_is_null = false;
                buffer_.clear();
                state_ = State::port;
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                // Leaves the delimiter for path_start, which needs to see whether it is a slash,
                // '?', '#' or the end.
                --p;
                if (special && buffer_.empty())
                    return Error{"empty host"};
                auto host = parse_host_impl(buffer_, !special);
                if (!host)
                    return host.error();
                host_ = std::move(host.value());
                host_is_null = false;
                buffer_.clear();
                state_ = State::path_start;
            } else {
                if (c == '[')
                    inside_brackets_ = true;
                if (c == ']')
                    inside_brackets_ = false;
                buffer_.push_back(static_cast<char>(c));
            }
            break;

        case State::port:
            if (is_ascii_digit(c)) {
                buffer_.push_back(static_cast<char>(c));
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
                if (!buffer_.empty()) {
                    std::uint32_t port = 0;
                    for (const char d : buffer_) {
                        port = port * 10 + static_cast<std::uint32_t>(d - '0');
                        // Checking after every digit keeps the number below 655360, so a long run
                        // of digits cannot overflow.
                        if (port > 65535)
                            return Error{"invalid port number"};
                    }
                    const auto default_value = default_port(scheme);
                    if (default_value && *default_value == port)
                        port_.reset();
                    else
                        port_ = static_cast<std::uint16_t>(port);
                    buffer_.clear();
                }
                state_ = State::path_start;
                --p;
            } else {
                return Error{"invalid port number"};
            }
            break;

        case State::file:
            scheme = "file";
            special = true;
            host_ = ParsedHost{"", Url::HostKind::empty};
            host_is_null = false;
            if (c == '/' || c == '\\') {
                state_ = State::file_slash;
            } else {
                state_ = State::path;
                --p;
            }
            break;

        case State::file_slash:
            if (c == '/' || c == '\\') {
                state_ = State::file_host;
            } else {
                state_ = State::path;
                --p;
            }
            break;

        case State::file_host:
            if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --p;
                if (is_windows_drive_letter(buffer_)) {
                    // The buffer is kept and becomes the first path segment.
                    state_ = State::path;
                } else if (buffer_.empty()) {
                    host_ = ParsedHost{"", Url::HostKind::empty};
                    state_ = State::path_start;
                } else {
                    auto host = parse_host_impl(buffer_, false);
                    if (!host)
                        return host.error();
                    host_ = std::move(host.value());
                    if (host_.serialized == "localhost")
                        host_ = ParsedHost{"", Url::HostKind::empty};
                    buffer_.clear();
                    state_ = State::path_start;
                }
            } else {
                buffer_.push_back(static_cast<char>(c));
            }
            break;

        case State::path_start:
            if (special) {
                state_ = State::path;
                if (c != '/' && c != '\\')
                    --p;
            } else if (!override_ && c == '?') {
                query_.emplace();
                state_ = State::query;
            } else if (!override_ && c == '#') {
                fragment_.emplace();
                state_ = State::fragment;
            } else if (c != kEof) {
                state_ = State::path;
                if (c != '/')
                    --p;
            } else if (override_ && host_is_null) {
                path.emplace_back();
            }
            break;

        case State::path: {
            const bool slash = c == '/' || (special && c == '\\');
            if (c == kEof || slash || (!override_ && (c == '?' || c == '#'))) {
                // Dot segments are resolved as soon as they end. If no slash follows, an empty
                // segment is added to keep the trailing slash: "/a/b/.." gives "/a/", not "/a".
                if (is_double_dot_segment(buffer_)) {
                    shorten_path();
                    if (!slash)
                        path.emplace_back();
                } else if (is_single_dot_segment(buffer_)) {
                    if (!slash)
                        path.emplace_back();
                } else {
                    // Rewrites "C|" as "C:", but only in the first segment of a file path. '|' is
                    // not in the path encode set, so it is still unescaped here.
                    if (scheme == "file" && path.empty() && is_windows_drive_letter(buffer_))
                        buffer_[1] = ':';
                    path.push_back(std::move(buffer_));
                }
                buffer_.clear();
                if (c == '?') {
                    query_.emplace();
                    state_ = State::query;
                } else if (c == '#') {
                    fragment_.emplace();
                    state_ = State::fragment;
                }
            } else {
                encode_byte(buffer_, static_cast<unsigned char>(c), EncodeSet::path);
            }
            break;
        }

        case State::opaque_path:
            if (c == '?') {
                query_.emplace();
                state_ = State::query;
            } else if (c == '#') {
                fragment_.emplace();
                state_ = State::fragment;
            } else if (c == ' ') {
                // Only a space directly before '?' or '#' is escaped: "x:a  ?b", with two spaces,
                // keeps the first and turns the second into "%20".
                const std::string_view rest = remaining(p);
                if (rest.starts_with('?') || rest.starts_with('#'))
                    opaque_path_ += "%20";
                else
                    opaque_path_.push_back(' ');
            } else if (c != kEof) {
                encode_byte(opaque_path_, static_cast<unsigned char>(c), EncodeSet::c0_control);
            }
            break;

        case State::query:
            // UTF-8 output encoding: encoding the buffer at the end equals encoding byte by byte.
            if (c == '#') {
                fragment_.emplace();
                state_ = State::fragment;
            } else if (c != kEof) {
                // query_ holds a value here, because every transition into this state emplaces it
                // first. The same goes for fragment_ in the fragment state.
                encode_byte(*query_, static_cast<unsigned char>(c),
                            special ? EncodeSet::special_query : EncodeSet::query);
            }
            break;

        case State::fragment:
            if (c != kEof)
                encode_byte(*fragment_, static_cast<unsigned char>(c), EncodeSet::fragment);
            break;
        }
        if (p >= n)
            break;
    }
    return std::nullopt;
}

Url UrlParser::finish() {
    Url url;
    url.scheme_ = std::move(scheme);
    url.username_ = std::move(username_);
    url.password_ = std::move(password_);
    if (!host_is_null) {
        url.host_ = std::move(host_.serialized);
        url.host_kind_ = host_.kind;
    }
    url.port_ = port_;
    url.opaque_path_ = opaque_;
    if (opaque_) {
        url.path_ = std::move(opaque_path_);
    } else {
        // Each segment brings its own leading slash, so the segments "a" and "" give "/a/", and no
        // segments give an empty path.
        for (const std::string& segment : path) {
            url.path_.push_back('/');
            url.path_ += segment;
        }
    }
    url.query_ = std::move(query_);
    url.fragment_ = std::move(fragment_);
    return url;
}

// ---------------------------------------------------------------------------------------------

Result<Url> Url::parse(std::string_view input) {
    // Later steps work on single bytes and escape them one at a time, so malformed UTF-8 has to be
    // refused before that.
    if (!is_valid_utf8(input))
        return Error{"URL is not valid UTF-8"};
    // Strip leading and trailing C0 controls and spaces, then remove all tabs and newlines.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
        input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
        input.remove_suffix(1);
    std::string cleaned;
    cleaned.reserve(input.size());
    for (const char c : input) {
        if (c != '\t' && c != '\n' && c != '\r')
            cleaned.push_back(c);
    }
    UrlParser parser(cleaned, UrlParser::State::scheme_start, false);
    if (auto error = parser.run())
        return std::move(*error);
    return parser.finish();
}

bool Url::is_special() const {
    return is_special_scheme(scheme_);
}

// Writes the stored parts, which are already encoded, without escaping anything again. The "//"
// depends on the host kind, not on the host text, so an empty host still prints it. A hostless
// path "//a" under scheme "x" prints as "x:/.//a", and parsing that drops the "." segment and
// yields "//a" again.
std::string Url::href() const {
    std::string out = scheme_;
    out.push_back(':');
    if (host_kind_ != HostKind::none) {
        out += "//";
        // A password without a username is still written, as ":pw@".
        if (!username_.empty() || !password_.empty()) {
            out += username_;
            if (!password_.empty()) {
                out.push_back(':');
                out += password_;
            }
            out.push_back('@');
        }
        out += host_;
        if (port_) {
            out.push_back(':');
            out += std::to_string(*port_);
        }
    } else if (!opaque_path_ && path_.starts_with("//")) {
        // A path whose first segment is empty must not be read back as a host.
        out += "/.";
    }
    out += path_;
    if (query_) {
        out.push_back('?');
        out += *query_;
    }
    if (fragment_) {
        out.push_back('#');
        out += *fragment_;
    }
    return out;
}

// Gives scheme, host and any non-default port, or the text "null" for schemes without such an
// origin, "file" among them. Two "null" results therefore do not show that two URLs belong
// together.
std::string Url::origin() const {
    if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp") {
        std::string out = scheme_ + "://" + host_;
        if (port_) {
            out.push_back(':');
            out += std::to_string(*port_);
        }
        return out;
    }
    if (scheme_ == "blob") {
        auto inner = Url::parse(path_);
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https"))
            return inner->origin();
    }
    return "null";
}

// Compares exactly, so the scheme must already be in lower case, as the scheme state leaves it.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

// "file" is special but has no default port, so a special scheme does not guarantee a value here.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

namespace url_detail {

void percent_encode_append(std::string& out, std::string_view input, EncodeSet set) {
    for (const char c : input)
        encode_byte(out, static_cast<unsigned char>(c), set);
}

std::string percent_encode(std::string_view input, EncodeSet set) {
    std::string out;
    out.reserve(input.size());
    percent_encode_append(out, input, set);
    return out;
}

// Returns just the text; the host kind that parse_host_impl found is dropped.
Result<std::string> parse_host(std::string_view input, bool is_opaque) {
    auto host = parse_host_impl(input, is_opaque);
    if (!host)
        return host.error();
    return std::move(host->serialized);
}

// Resolves dot segments and encodes a path on its own, without a URL around it. "/a/../b" gives
// "/b", and a missing leading slash is added, so "a" gives "/a". Empty input gives "/" when
// special and "" otherwise.
std::string canonicalize_path(std::string_view input, bool special) {
    UrlParser parser(input, UrlParser::State::path_start, true);
    // The scheme only has to differ from "file", which would bring in the drive letter rules.
    // special is set separately because run() derives it only in the scheme state, which is
    // skipped here.
    parser.scheme = special ? "https" : "x-path";
    parser.special = special;
    // With a null host, path_start would add an empty segment for empty non-special input, and the
    // result would be "/" instead of "".
    parser.host_is_null = false;
    // The path states cannot fail.
    (void)parser.run();
    std::string out;
    for (const std::string& segment : parser.path) {
        out.push_back('/');
        out += segment;
    }
    return out;
}

} // namespace url_detail

} // namespace kovel
