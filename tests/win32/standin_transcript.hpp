#pragma once

// Reading the stand-in WebView2 runtime's transcript from tests.

#include "webview2_standin/transcript_line.hpp"

#include <WebView2.h>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace kovel::win32::testing {

using standin::TranscriptLine;

inline std::vector<TranscriptLine> read_transcript(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return standin::parse_lines(content.str());
}

// The lines of `lines` that match `pattern` (see standin::matches).
inline std::vector<TranscriptLine> lines_like(const std::vector<TranscriptLine>& lines,
                                              const TranscriptLine& pattern) {
    std::vector<TranscriptLine> found;
    for (const auto& line : lines)
        if (standin::matches(line, pattern))
            found.push_back(line);
    return found;
}

// Where the first line matching `pattern` stands in `lines`, if any does.
inline std::optional<size_t> position_of(const std::vector<TranscriptLine>& lines,
                                         const TranscriptLine& pattern) {
    for (size_t index = 0; index < lines.size(); ++index)
        if (standin::matches(lines[index], pattern))
            return index;
    return std::nullopt;
}

// The first line that `wanted` accepts once the transcript has it, or nothing after a minute (a slow
// Wine start included).
inline std::optional<TranscriptLine> wait_for_line(const std::filesystem::path& file,
                                                   const std::function<bool(const TranscriptLine&)>& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        for (auto& line : read_transcript(file))
            if (wanted(line))
                return std::move(line);
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

inline std::optional<TranscriptLine> wait_for_line(const std::filesystem::path& file,
                                                   const TranscriptLine& pattern) {
    return wait_for_line(file, [&](const TranscriptLine& line) { return standin::matches(line, pattern); });
}

// Appends one step to a scenario file, in one write, so that the stand-in never reads half of it.
inline void append_step(const std::filesystem::path& scenario, const TranscriptLine& step) {
    std::ofstream out(scenario, std::ios::binary | std::ios::app);
    out << step.text() + "\n";
}

// The page bridge's invoke key, from the page script that the host added with it to the documents of
// `lines` (one run of the program); empty when it has added none.
inline std::string invoke_key_in(const std::vector<TranscriptLine>& lines) {
    static const std::regex key(R"re(const invokeKey = ("[^"]*");)re");
    for (const auto& line : lines_like(lines, TranscriptLine("script"))) {
        const std::string text = line.value("text");
        std::smatch match;
        if (std::regex_search(text, match, key))
            return nlohmann::json::parse(match[1].str()).get<std::string>();
    }
    return "";
}

// The address of a bridge call of `command`: its name, escaped, as the path on the bridge's host.
inline std::string bridge_call_uri(std::string_view command) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string uri = "http://ipc.localhost/";
    for (const unsigned char c : command) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kDigits[c >> 4];
            uri += kDigits[c & 0xF];
        }
    }
    return uri;
}

// The scenario step of a bridge call as the program's own page makes it: a POST of the arguments to the
// bridge's host, with the invoke key and the two callback ids.
inline TranscriptLine bridge_call(std::string_view command, const std::string& invoke_key,
                                  const nlohmann::json& arguments = nlohmann::json::object()) {
    return TranscriptLine("request")
        .with("method", "POST")
        .with("uri", bridge_call_uri(command))
        .with("headers", "Origin: http://kovel.localhost\r\nContent-Type: application/json\r\n"
                         "Kovel-Callback: 1\r\nKovel-Error: 2\r\nKovel-Invoke-Key: " +
                             invoke_key)
        .with("body", arguments.dump())
        .with("context", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH);
}

} // namespace kovel::win32::testing
