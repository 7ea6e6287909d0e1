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

} // namespace kovel::win32::testing
