#include "runtime.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>
#include <windows.h>

// The linker defines this symbol at the start of the module that holds this code, so its address
// serves as that module's HINSTANCE even when the module is a DLL.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace kovel::standin {
namespace {

using Clock = std::chrono::steady_clock;

// The message's lparam carries an owning pointer to the task, so only post() may send it.
constexpr UINT kRunTask = WM_APP;
constexpr UINT_PTR kScenarioTimer = 1;
constexpr UINT kScenarioTick = 20; // milliseconds
// How long a "wait" step waits for its line, and how long the scenario waits for a test to append steps.
constexpr auto kWaitPatience = std::chrono::seconds(30);
constexpr auto kScenarioPatience = std::chrono::seconds(120);

// The scenario file's complete lines; read again each time the steps read so far are done, since a test
// may append steps while the program runs.
std::vector<std::string> complete_lines(const std::wstring& file) {
    // A file that cannot be opened reads as empty and gives no lines. Text after the last line
    // break is left out, so a step still being written is not run half finished: "close\r\nen"
    // gives just "close".
    std::ifstream in(std::filesystem::path(file), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    std::vector<std::string> lines;
    // The test for end > 0 keeps the look at the character before the break in range when the line
    // is empty.
    for (size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1))
        lines.push_back(text.substr(0, end > 0 && text[end - 1] == '\r' ? end - 1 : end));
    return lines;
}

// The mutex covers only the lines and the transcript file. The scenario's fields have no lock, so
// start_scenario() and the ticks must stay on the UI thread.
class Runtime {
public:
    static Runtime& instance() {
        static Runtime runtime;
        return runtime;
    }

    void start() {
        ui_thread_ = ::GetCurrentThreadId();
        transcript_file_ = environment_variable(kTranscriptVariable);
        scenario_file_ = environment_variable(kScenarioVariable);
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = &Runtime::window_procedure;
        window_class.hInstance = reinterpret_cast<HINSTANCE>(&__ImageBase);
        window_class.lpszClassName = L"KovelStandInRuntime";
        ::RegisterClassW(&window_class);
        // A message-only window is never shown, yet takes posted messages and timers. They are
        // dispatched by the message loop of the thread that creates it, which is what ties tasks
        // to the UI thread.
        window_ = ::CreateWindowExW(0, window_class.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, window_class.hInstance, nullptr);
    }

    void post(std::function<void()> task) {
        auto owned = std::make_unique<std::function<void()>>(std::move(task));
        // Ownership passes to the message only if it was queued; otherwise the task is destroyed
        // here without running.
        if (::PostMessageW(window_, kRunTask, 0, reinterpret_cast<LPARAM>(owned.get())))
            owned.release();
    }

    void record(const TranscriptLine& line) {
        // Held over both appends, so no other thread's line can come between "wrong-thread" and
        // the line it announces.
        std::lock_guard lock(mutex_);
        if (::GetCurrentThreadId() != ui_thread_)
            append(TranscriptLine("wrong-thread").with("during", line.event));
        append(line);
    }

    // Does nothing without a scenario file. A later call is ignored too, because perform_ stays
    // set even after the scenario has stopped.
    void start_scenario(std::function<bool(const TranscriptLine&)> perform) {
        if (scenario_file_.empty() || perform_)
            return;
        perform_ = std::move(perform);
        // Set before the first tick, which would otherwise measure its patience from the clock's
        // epoch.
        last_progress_ = Clock::now();
        ::SetTimer(window_, kScenarioTimer, kScenarioTick, nullptr);
    }

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == kRunTask) {
            // Takes back the ownership that post() released, so the task is freed once it has run.
            std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
            (*task)();
            return 0;
        }
        if (message == WM_TIMER && wparam == kScenarioTimer) {
            instance().scenario_tick();
            return 0;
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
    }

    // The caller must hold mutex_. Lines are kept even when no file is named, since waits search
    // them, and none is removed, so saved indices stay valid.
    void append(const TranscriptLine& line) {
        lines_.push_back(line);
        if (transcript_file_.empty())
            return;
        // Opened once: under Wine an open and a close cost more than a page's call through the engine.
        if (!transcript_)
            transcript_ = ::CreateFileW(transcript_file_.c_str(), FILE_APPEND_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        // A failed open leaves this non-null value in place, so it is not tried again for later
        // lines.
        if (transcript_ == INVALID_HANDLE_VALUE)
            return;
        // The line and its break go out in a single write to a handle with append access, which
        // puts them at the file's current end even if another process has written meanwhile.
        const std::string text = line.text() + "\n";
        DWORD written = 0;
        ::WriteFile(transcript_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }

    // One step per tick, so that what the host posts in answer to a step runs before the next one.
    void scenario_tick() {
        // No further step is read while a wait is pending. The lines are searched before the
        // deadline is checked, so a match that is found late still counts.
        if (waiting_for_) {
            if (seen_since_step_began(*waiting_for_)) {
                waiting_for_.reset();
                last_progress_ = Clock::now();
            } else if (Clock::now() > wait_deadline_) {
                stop(TranscriptLine("scenario-failed")
                         .with("reason", "no line " + waiting_for_->text() + " after the step before"));
            }
            return;
        }
        // steps_read_ counts raw lines, blank ones and comments included, so the file may only
        // grow: earlier lines must not be changed. With "# a", an empty line and "close", one tick
        // skips two lines, runs "close" and leaves the count at 3.
        const auto lines = complete_lines(scenario_file_);
        while (steps_read_ < lines.size()) {
            const std::string& text = lines[steps_read_++];
            if (text.find_first_not_of(' ') != std::string::npos && text.front() != '#')
                return run_step(text);
        }
        if (Clock::now() - last_progress_ > kScenarioPatience)
            stop(TranscriptLine("scenario-failed").with("reason", "no more steps and no end step"));
    }

    void run_step(const std::string& text) {
        last_progress_ = Clock::now();
        auto step = parse_line(text);
        record(TranscriptLine("step").with("line", text));
        if (!step)
            return stop(TranscriptLine("scenario-failed").with("reason", "malformed step"));
        if (step->event == "end")
            return stop(TranscriptLine("scenario-end"));
        // The "for" field becomes the event to look for and the other fields must match exactly:
        // wait for=response status=200 accepts any response line with that status. The search
        // start is left alone, so two waits in a row look through the same lines and may both
        // match one of them.
        if (step->event == "wait") {
            TranscriptLine pattern(step->value("for"));
            for (const auto& [name, value] : step->fields)
                if (name != "for")
                    pattern.with(name, value);
            waiting_for_ = std::move(pattern);
            wait_deadline_ = Clock::now() + kWaitPatience;
            return;
        }
        {
            // The lock ends before perform_ runs, because record() takes the same mutex and would
            // block on it. The position is saved first so that lines written during the step
            // itself can satisfy a following wait.
            std::lock_guard lock(mutex_);
            step_began_at_ = lines_.size();
        }
        if (!perform_(*step))
            stop(TranscriptLine("scenario-failed").with("reason", "unknown step " + step->event));
    }

    bool seen_since_step_began(const TranscriptLine& pattern) {
        std::lock_guard lock(mutex_);
        for (size_t index = step_began_at_; index < lines_.size(); ++index)
            if (matches(lines_[index], pattern))
                return true;
        return false;
    }

    void stop(const TranscriptLine& line) {
        record(line);
        ::KillTimer(window_, kScenarioTimer);
    }

    DWORD ui_thread_ = 0;
    HWND window_ = nullptr;
    std::wstring transcript_file_, scenario_file_;
    HANDLE transcript_ = nullptr; // appended to, shared with the tests that read it and other processes
    std::mutex mutex_; // lines_ and the transcript file, which the host may reach from other threads
    std::vector<TranscriptLine> lines_;
    std::function<bool(const TranscriptLine&)> perform_;
    size_t steps_read_ = 0;
    size_t step_began_at_ = 0; // where a "wait" step starts looking: the lines since the step before began
    std::optional<TranscriptLine> waiting_for_;
    Clock::time_point wait_deadline_, last_progress_;
};

} // namespace

std::wstring environment_variable(const wchar_t* name) {
    // Without a buffer the call returns the size including the terminator, while the second call
    // returns the length without it, so the resize drops the terminator. For "abc" that is 4, then
    // 3.
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    value.resize(::GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

void start_on_this_thread() {
    Runtime::instance().start();
}
void post(std::function<void()> task) {
    Runtime::instance().post(std::move(task));
}
void record(const TranscriptLine& line) {
    Runtime::instance().record(line);
}
void start_scenario(std::function<bool(const TranscriptLine&)> perform) {
    Runtime::instance().start_scenario(std::move(perform));
}

} // namespace kovel::standin
