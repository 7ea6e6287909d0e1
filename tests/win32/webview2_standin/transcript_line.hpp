#pragma once

// One line of the stand-in runtime's transcript or scenario: an event (or step) name followed by fields,
//
//     response uri="http://kovel.localhost/" status=200 headers="Content-Type: text/html" body="<!doctype..."
//
// A field's value is a bare token (no space or quote) or a quoted text in which \\, \", \n, \r, \t and
// \xNN stand for a backslash, a quote, the three controls and any other byte outside printable ASCII, so
// that every line is one line of ASCII whatever the text holds. Shared by the stand-in and its tests.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kovel::standin {

struct TranscriptLine {
    std::string event;
    std::vector<std::pair<std::string, std::string>> fields;

    TranscriptLine() = default;
    explicit TranscriptLine(std::string name) : event(std::move(name)) {}

    TranscriptLine& with(std::string name, std::string value) {
        fields.emplace_back(std::move(name), std::move(value));
        return *this;
    }
    TranscriptLine& with(std::string name, std::int64_t value) {
        return with(std::move(name), std::to_string(value));
    }

    // The first field of that name.
    const std::string* field(std::string_view name) const {
        for (const auto& [key, value] : fields)
            if (key == name)
                return &value;
        return nullptr;
    }
    std::string value(std::string_view name) const {
        const std::string* found = field(name);
        return found ? *found : std::string();
    }
    // A whole decimal number, or `otherwise` when the field is missing or holds no such number.
    long long number(std::string_view name, long long otherwise) const {
        const std::string* found = field(name);
        long long parsed = 0;
        if (!found || found->empty())
            return otherwise;
        const auto [end, error] = std::from_chars(found->data(), found->data() + found->size(), parsed);
        return error == std::errc() && end == found->data() + found->size() ? parsed : otherwise;
    }

    // The line without its line break.
    std::string text() const {
        std::string line = event;
        for (const auto& [name, value] : fields) {
            line += ' ';
            line += name;
            line += '=';
            line += quoted(value);
        }
        return line;
    }

    static std::string quoted(std::string_view value) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string text = "\"";
        for (char c : value) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '\\' || c == '"') {
                text += '\\';
                text += c;
            } else if (c == '\n') {
                text += "\\n";
            } else if (c == '\r') {
                text += "\\r";
            } else if (c == '\t') {
                text += "\\t";
            } else if (byte < 0x20 || byte >= 0x7F) {
                text += "\\x";
                text += kDigits[byte >> 4];
                text += kDigits[byte & 0xF];
            } else {
                text += c;
            }
        }
        return text + '"';
    }
};

// Reads one line (without its line break); nothing when it is not well formed.
inline std::optional<TranscriptLine> parse_line(std::string_view line) {
    auto skip_spaces = [&] {
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
    };
    auto take_token = [&](std::string_view stops) {
        const size_t end = std::min(line.find_first_of(stops), line.size());
        std::string token(line.substr(0, end));
        line.remove_prefix(end);
        return token;
    };
    auto hex_digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    skip_spaces();
    TranscriptLine parsed(take_token(" "));
    if (parsed.event.empty())
        return std::nullopt;
    for (skip_spaces(); !line.empty(); skip_spaces()) {
        std::string name = take_token("= ");
        if (name.empty() || line.empty() || line.front() != '=')
            return std::nullopt;
        line.remove_prefix(1);
        if (line.empty() || line.front() != '"') {
            if (!line.empty() && line.front() == ' ')
                return std::nullopt;
            parsed.with(std::move(name), take_token(" \""));
            continue;
        }
        line.remove_prefix(1);
        std::string value;
        while (!line.empty() && line.front() != '"') {
            char c = line.front();
            line.remove_prefix(1);
            if (c != '\\') {
                value += c;
                continue;
            }
            if (line.empty())
                return std::nullopt;
            const char escaped = line.front();
            line.remove_prefix(1);
            if (escaped == 'n') {
                value += '\n';
            } else if (escaped == 'r') {
                value += '\r';
            } else if (escaped == 't') {
                value += '\t';
            } else if (escaped == 'x') {
                if (line.size() < 2 || hex_digit(line[0]) < 0 || hex_digit(line[1]) < 0)
                    return std::nullopt;
                value += static_cast<char>(hex_digit(line[0]) * 16 + hex_digit(line[1]));
                line.remove_prefix(2);
            } else if (escaped == '\\' || escaped == '"') {
                value += escaped;
            } else {
                return std::nullopt;
            }
        }
        if (line.empty())
            return std::nullopt;
        line.remove_prefix(1);
        if (!line.empty() && line.front() != ' ')
            return std::nullopt;
        parsed.with(std::move(name), std::move(value));
    }
    return parsed;
}

// Whether `line` is the event of `pattern` and has each of its fields with the same value.
inline bool matches(const TranscriptLine& line, const TranscriptLine& pattern) {
    if (line.event != pattern.event)
        return false;
    for (const auto& [name, value] : pattern.fields) {
        const std::string* found = line.field(name);
        if (!found || *found != value)
            return false;
    }
    return true;
}

// The complete lines of a transcript (one being written may lack its line break yet), blank lines and
// lines starting with '#' left out. A line that is not well formed comes back as the event "malformed"
// with the line in the field "text".
inline std::vector<TranscriptLine> parse_lines(std::string_view text) {
    std::vector<TranscriptLine> lines;
    for (size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.find_first_not_of(' ') == std::string_view::npos || line.front() == '#')
            continue;
        auto parsed = parse_line(line);
        lines.push_back(parsed ? std::move(*parsed)
                               : TranscriptLine("malformed").with("text", std::string(line)));
    }
    return lines;
}

} // namespace kovel::standin
