#pragma once

// What the stand-in runtime shares across its objects: the UI thread (the one that created the
// environment) and its queue of tasks, the transcript, and the scenario that plays the page.

#include "transcript_line.hpp"

#include <functional>

namespace kovel::standin {

// The transcript file and the scenario file are named by these environment variables; without the
// first nothing is written, without the second the page does nothing.
inline constexpr wchar_t kTranscriptVariable[] = L"KOVEL_STANDIN_TRANSCRIPT";
inline constexpr wchar_t kScenarioVariable[] = L"KOVEL_STANDIN_SCENARIO";

// Makes the calling thread the UI thread; called when the host creates the environment.
void start_on_this_thread();

// Runs `task` later on the UI thread, from its message loop.
void post(std::function<void()> task);

// Appends a line to the transcript. A line written from another thread than the UI thread is preceded
// by a line "wrong-thread during=<event>".
void record(const TranscriptLine& line);

// Starts playing the scenario, one step at a time from a timer on the UI thread; `perform` carries out
// a step that is not the scenario's own ("wait", "end") and answers whether it knew it.
void start_scenario(std::function<bool(const TranscriptLine& step)> perform);

} // namespace kovel::standin
