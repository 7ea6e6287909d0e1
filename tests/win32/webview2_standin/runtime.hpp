#pragma once

// What the stand-in runtime shares across its objects: the UI thread (the one that created the
// environment) and its queue of tasks, the transcript, and the scenario that plays the page.
//
// The scenario is a file of steps, one a line in the transcript's syntax (transcript_line.hpp), '#'
// starting a comment. They run once the first navigation has completed, one per tick of a timer on the
// UI thread; steps that a test appends while the program runs are read as they come.
//
//     request method=POST uri="…" headers="Name: value\r\n…" body="…" context=8   a resource request
//     message source="…" text="…"              a text posted by the top-level document at `source`
//     new-window uri="…" user-initiated=1       window.open
//     process-failed kind=1                     the page's process ended (COREWEBVIEW2_PROCESS_FAILED_KIND)
//     navigation-failed status=12               the last navigation failed (COREWEBVIEW2_WEB_ERROR_STATUS)
//     wait for=<event> name="value" …          until a transcript line like that follows the step before
//     close                                     WM_CLOSE to the top-level window of the web view
//     end                                       the scenario ends here
//
// The transcript has a line for each thing the host did (environment, controller, setting, filter,
// script, navigate, navigate-to-string, reload, execute-script, bounds, visible, move-focus, parent-moved,
// parent-window, devtools, close, subscribe, unsubscribe), for each answer of the host to the page
// (response, unanswered, new-window, navigation-starting) and for the scenario itself (step,
// unfiltered, scenario-end, scenario-failed); "wrong-thread" precedes a line written off the UI thread.

#include "transcript_line.hpp"

#include <functional>
#include <string>

namespace kovel::standin {

// The transcript file and the scenario file are named by these environment variables; without the
// first nothing is written, without the second the page does nothing.
inline constexpr wchar_t kTranscriptVariable[] = L"KOVEL_STANDIN_TRANSCRIPT";
inline constexpr wchar_t kScenarioVariable[] = L"KOVEL_STANDIN_SCENARIO";

// The value of an environment variable; empty when unset.
std::wstring environment_variable(const wchar_t* name);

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
