#pragma once

// Reading the stand-in WebView2 runtime's transcript from tests.

#include "webview2_standin/transcript_line.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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
inline std::optional<size_t> position_of(const std::vector<TranscriptLine>& lines, const TranscriptLine& pattern) {
    for (size_t index = 0; index < lines.size(); ++index)
        if (standin::matches(lines[index], pattern))
            return index;
    return std::nullopt;
}

// The first line matching `pattern` once the transcript has it, or nothing after `patience`; `meanwhile`
// runs between two looks (a test that is itself the UI thread pumps its messages there).
inline std::optional<TranscriptLine>
wait_for_line(const std::filesystem::path& file, const TranscriptLine& pattern,
              std::chrono::milliseconds patience = std::chrono::seconds(60),
              const std::function<void()>& meanwhile = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const auto lines = read_transcript(file);
        if (auto found = position_of(lines, pattern))
            return lines[*found];
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        meanwhile();
    }
}

// Appends one step to a scenario file, in one write, so that the stand-in never reads half of it.
inline void append_step(const std::filesystem::path& scenario, const TranscriptLine& step) {
    std::ofstream out(scenario, std::ios::binary | std::ios::app);
    out << step.text() + "\n";
}

} // namespace kovel::win32::testing
