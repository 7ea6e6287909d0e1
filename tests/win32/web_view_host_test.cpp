// The program's WebView2 host, end to end: the program runs with the stand-in runtime registered where
// the runtime is found, the stand-in plays the page from a scenario, and each behaviour is checked from
// the stand-in's transcript (what the host called, in what order, with what).
#include "platform/win32/handle.hpp"
#include "platform/win32/strings.hpp"
#include "standin_registration.hpp"
#include "standin_transcript.hpp"
#include "test_support.hpp"

#include <WebView2.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <shlobj.h>

namespace kovel {
namespace {

using win32::testing::append_step;
using win32::testing::beside_this_program;
using win32::testing::eventually;
using win32::testing::lines_like;
using win32::testing::position_of;
using win32::testing::read_transcript;
using win32::testing::TranscriptLine;
using win32::testing::wait_for_line;

constexpr wchar_t kWindowClass[] = L"com.kovelconnect.desktop-app-window";
// The program's own host, which serves the splash page.
constexpr char kSplash[] = "http://kovel.localhost/";
constexpr char kVersionCall[] = "http://ipc.localhost/plugin%3Aapp%7Cversion";

std::wstring local_app_data() {
    PWSTR folder = nullptr;
    ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
    std::wstring path = folder ? folder : L"";
    ::CoTaskMemFree(folder);
    return path;
}

int program_windows() {
    int count = 0;
    ::EnumWindows(
        [](HWND window, LPARAM counted) -> BOOL {
            wchar_t name[256] = L"";
            ::GetClassNameW(window, name, 256);
            if (std::wstring_view(name) == kWindowClass)
                ++*reinterpret_cast<int*>(counted);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

// A call of the page bridge as the page posts it on the message channel.
std::string posted_call(const std::string& invoke_key, int callback) {
    return nlohmann::json{{"cmd", "plugin:app|version"},
                          {"callback", callback},
                          {"error", callback + 1},
                          {"payload", nlohmann::json::object()},
                          {"options", {{"headers", nlohmann::json::object()}}},
                          {"__KOVEL_INVOKE_KEY__", invoke_key}}
        .dump();
}

// The answer to callback `id` runs the page's function `_<id>`.
bool answers_callback(const TranscriptLine& line, int id) {
    return line.event == "execute-script" &&
           line.value("text").find("window['_" + std::to_string(id) + "']") != std::string::npos;
}

class WebViewHostTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (program_ && ::WaitForSingleObject(program_.get(), 0) == WAIT_TIMEOUT)
            ::TerminateProcess(program_.get(), 1);
    }

    std::filesystem::path install_standin(const std::wstring& name) {
        return win32::testing::install_standin(scratch_.path() / name);
    }
    void register_runtime(const std::filesystem::path& folder) { registration_.emplace(folder); }

    void write_scenario(const std::vector<std::string>& steps) {
        std::ofstream out(scenario_, std::ios::binary);
        for (const auto& step : steps)
            out << step << "\n";
    }

    // Starts the program, its standard error going to a file.
    void start() {
        const auto program =
            std::filesystem::weakly_canonical(beside_this_program(L"..\\..\\kovel-connect.exe"));
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        platform::win32::Handle errors(::CreateFileW(errors_.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                                     &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                                     nullptr));
        ASSERT_NE(errors.get(), INVALID_HANDLE_VALUE);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = errors.get();
        std::wstring command_line = L"\"" + program.wstring() + L"\"";
        PROCESS_INFORMATION started{};
        ASSERT_TRUE(::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                     nullptr, &startup, &started))
            << program;
        ::CloseHandle(started.hThread);
        program_ = platform::win32::Handle(started.hProcess);
    }

    // The program's exit code once it has ended by itself.
    std::optional<DWORD> exit_code() {
        if (::WaitForSingleObject(program_.get(), 60000) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        ::GetExitCodeProcess(program_.get(), &code);
        return code;
    }

    std::string transcript_text() const {
        std::string text;
        for (const auto& line : read_transcript(transcript_))
            text += line.text() + "\n";
        return text;
    }

    std::string errors_text() const { return win32::testing::wait_for_file(errors_).value_or(""); }

    std::string invoke_key() const { return win32::testing::invoke_key_in(read_transcript(transcript_)); }

    // The host's answer to a request of the page: its "response" line, or "unanswered".
    std::optional<TranscriptLine> answer_to(const std::string& uri) {
        return wait_for_line(transcript_, [&](const TranscriptLine& line) {
            return (line.event == "response" || line.event == "unanswered") && line.value("uri") == uri;
        });
    }

    // No transcript of a correct use of the runtime has these lines.
    void expect_no_misuse() {
        const auto lines = read_transcript(transcript_);
        for (const char* event :
             {"wrong-thread", "scenario-failed", "malformed", "completed-again", "unanswered"})
            EXPECT_TRUE(lines_like(lines, TranscriptLine(event)).empty()) << event << "\n"
                                                                          << transcript_text();
    }

    win32::testing::ScratchFolder scratch_{L"webview"};
    std::filesystem::path transcript_ = scratch_.path() / L"transcript.txt";
    std::filesystem::path scenario_ = scratch_.path() / L"scenario.txt";
    std::filesystem::path errors_ = scratch_.path() / L"stderr.txt";
    win32::testing::ScopedEnvironment transcript_variable_{L"KOVEL_STANDIN_TRANSCRIPT",
                                                           transcript_.wstring()};
    win32::testing::ScopedEnvironment scenario_variable_{L"KOVEL_STANDIN_SCENARIO", scenario_.wstring()};
    std::optional<win32::testing::RuntimeRegistration> registration_;
    platform::win32::Handle program_;
};

TEST_F(WebViewHostTest, StartsTheEnvironmentAndTheSplashPageAsTheRuntimeExpects) {
    register_runtime(install_standin(L"runtime"));
    write_scenario({"close"});
    start();
    const auto code = exit_code();
    ASSERT_TRUE(code) << transcript_text();
    EXPECT_EQ(*code, 0u) << errors_text();
    const auto lines = read_transcript(transcript_);
    SCOPED_TRACE(transcript_text());
    expect_no_misuse();

    const auto environment = lines_like(lines, TranscriptLine("environment"));
    ASSERT_EQ(environment.size(), 1u);
    EXPECT_EQ(environment[0].value("folder"),
              platform::win32::to_utf8(local_app_data() + L"\\com.kovelconnect.desktop-app"));
    EXPECT_EQ(environment[0].value("arguments"),
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
              "--enable-features=RemoveRedirectionBitmap");
    EXPECT_EQ(environment[0].value("target"), "131.0.2903.40");
    EXPECT_FALSE(environment[0].value("language").empty());
    EXPECT_EQ(environment[0].value("first-argument"), "1");
    EXPECT_EQ(environment[0].value("runtime-type"), "0");
    EXPECT_EQ(environment[0].value("apartment"), "sta");

    // The last value each setting was given.
    std::map<std::string, std::string> settings;
    for (const auto& line : lines_like(lines, TranscriptLine("setting")))
        settings[line.value("name")] = line.value("value");
    for (const auto& [name, value] : std::map<std::string, std::string>{{"IsStatusBarEnabled", "0"},
                                                                        {"IsZoomControlEnabled", "0"},
                                                                        {"IsPinchZoomEnabled", "0"},
                                                                        {"IsScriptEnabled", "1"}})
        EXPECT_EQ(settings[name], value) << name;

    // The program's two hosts, for every kind of resource.
    for (const char* host : {"http://kovel.localhost/*", "http://ipc.localhost/*"})
        EXPECT_EQ(lines_like(lines, TranscriptLine("filter").with("uri", host).with("context", "0")).size(),
                  1u)
            << host;

    // Every page script is in place before the first navigation, which goes to the splash page; the
    // message channel's script comes first, since the bridge's scripts post through it.
    const auto first_navigation = position_of(lines, TranscriptLine("navigate"));
    ASSERT_TRUE(first_navigation);
    EXPECT_EQ(lines[*first_navigation].value("uri").rfind(kSplash, 0), 0u) << lines[*first_navigation].text();
    const auto scripts = lines_like(lines, TranscriptLine("script"));
    ASSERT_GE(scripts.size(), 2u);
    EXPECT_NE(scripts[0].value("text").find("window.chrome.webview.postMessage"), std::string::npos);
    EXPECT_FALSE(invoke_key().empty());
    for (size_t index = 0; index < lines.size(); ++index) {
        if (lines[index].event == "script") {
            EXPECT_LT(index, *first_navigation) << lines[index].value("index");
        }
    }

    // The window's close ends the web view before the program ends.
    EXPECT_EQ(lines_like(lines, TranscriptLine("close")).size(), 1u);
}

TEST_F(WebViewHostTest, TheEnvironmentVariableNamesTheRuntimeBeforeTheRegistry) {
    // The registered folder holds no runtime: the program only starts if it looks where the variable says.
    std::filesystem::create_directories(scratch_.path() / L"empty");
    register_runtime(scratch_.path() / L"empty");
    win32::testing::ScopedEnvironment folder(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                                             install_standin(L"runtime").wstring());
    write_scenario({"close"});
    start();
    const auto code = exit_code();
    ASSERT_TRUE(code) << transcript_text();
    EXPECT_EQ(*code, 0u) << errors_text();
    EXPECT_EQ(lines_like(read_transcript(transcript_), TranscriptLine("environment")).size(), 1u)
        << transcript_text();
}

TEST_F(WebViewHostTest, AnswersRequestsToItsOwnHostsWithItsSplashPageAndItsBridge) {
    register_runtime(install_standin(L"runtime"));
    write_scenario({});
    start();
    ASSERT_TRUE(wait_for_line(transcript_, TranscriptLine("navigate"))) << transcript_text();
    const std::string key = invoke_key();
    ASSERT_FALSE(key.empty()) << transcript_text();

    append_step(scenario_, TranscriptLine("request")
                               .with("method", "GET")
                               .with("uri", kSplash)
                               .with("headers", "Accept: text/html"));
    const auto splash = answer_to(kSplash);
    ASSERT_TRUE(splash) << transcript_text();
    EXPECT_EQ(splash->event, "response") << splash->text();
    EXPECT_EQ(splash->value("status"), "200");
    EXPECT_NE(("\r\n" + splash->value("headers")).find("\r\nContent-Type: text/html"), std::string::npos)
        << splash->value("headers");
    EXPECT_FALSE(splash->value("body").empty());

    append_step(scenario_, win32::testing::bridge_call("plugin:app|version", key));
    const auto version = answer_to(kVersionCall);
    ASSERT_TRUE(version) << transcript_text();
    EXPECT_EQ(version->event, "response") << version->text();
    EXPECT_EQ(version->value("status"), "200");
    EXPECT_NE(("\r\n" + version->value("headers") + "\r\n").find("\r\nKovel-Response: ok\r\n"),
              std::string::npos)
        << version->value("headers");
    EXPECT_EQ(version->value("body"), "\"1.0.4\"");

    append_step(scenario_, TranscriptLine("close"));
    const auto code = exit_code();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u) << errors_text();
}

TEST_F(WebViewHostTest, AnswersBridgeCallsOnTheMessageChannelOfItsOwnPagesOnly) {
    register_runtime(install_standin(L"runtime"));
    write_scenario({});
    start();
    ASSERT_TRUE(wait_for_line(transcript_, TranscriptLine("navigate"))) << transcript_text();
    const std::string key = invoke_key();
    ASSERT_FALSE(key.empty()) << transcript_text();

    // A call posted by the program's page is answered by running the page's callback.
    append_step(scenario_,
                TranscriptLine("message").with("source", kSplash).with("text", posted_call(key, 11)));
    const auto answered =
        wait_for_line(transcript_, [](const TranscriptLine& line) { return answers_callback(line, 11); });
    ASSERT_TRUE(answered) << transcript_text();
    EXPECT_NE(answered->value("text").find("1.0.4"), std::string::npos) << answered->value("text");

    // Posted by a page of another origin, it is dropped; a call from the program's page after it shows
    // that the other was dropped, not merely late.
    append_step(
        scenario_,
        TranscriptLine("message").with("source", "https://evil.example/").with("text", posted_call(key, 21)));
    append_step(scenario_,
                TranscriptLine("message").with("source", kSplash).with("text", posted_call(key, 31)));
    ASSERT_TRUE(wait_for_line(transcript_, [](const TranscriptLine& line) {
        return answers_callback(line, 31);
    })) << transcript_text();
    for (const auto& line : read_transcript(transcript_)) {
        // Not carried out: nothing answers its success callback...
        EXPECT_FALSE(answers_callback(line, 21)) << line.text();
        // ...and not answered at all, not even with the refusal: the channel is the program's pages' own.
        EXPECT_FALSE(answers_callback(line, 22)) << line.text();
    }

    append_step(scenario_, TranscriptLine("close"));
    const auto code = exit_code();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u) << errors_text();
    expect_no_misuse();
}

TEST_F(WebViewHostTest, OpensNewWindowsOutsideReloadsAfterACrashShowsFailuresAndFollowsTheWindowsSize) {
    register_runtime(install_standin(L"runtime"));
    write_scenario({
        R"(new-window uri="https://example.com/")",
        TranscriptLine("process-failed")
            .with("kind", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)
            .text(),
        "wait for=reload",
        TranscriptLine("navigation-failed")
            .with("status", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT)
            .text(),
        "wait for=navigate-to-string",
    });
    start();
    const auto new_window =
        wait_for_line(transcript_, TranscriptLine("new-window").with("uri", "https://example.com/"));
    ASSERT_TRUE(new_window) << transcript_text();
    EXPECT_EQ(new_window->value("handled"), "1");
    EXPECT_EQ(program_windows(), 1);

    // The page's process ended: the page loads again.
    ASSERT_TRUE(wait_for_line(transcript_, TranscriptLine("reload"))) << transcript_text();
    const auto page = wait_for_line(transcript_, TranscriptLine("navigate"));
    ASSERT_TRUE(page);
    EXPECT_TRUE(eventually([&] {
        return lines_like(read_transcript(transcript_),
                          TranscriptLine("navigation-starting").with("uri", page->value("uri")))
                   .size() == 2;
    })) << transcript_text();
    // A navigation that found no server: the program's own page names the address.
    const auto failure_page = wait_for_line(transcript_, TranscriptLine("navigate-to-string"));
    ASSERT_TRUE(failure_page) << transcript_text();
    EXPECT_NE(failure_page->value("text").find("kovel.localhost"), std::string::npos);

    // A minimised window's web view is hidden, and shown again with the window.
    HWND window = ::FindWindowW(kWindowClass, L"Kovel Connect");
    ASSERT_TRUE(window);
    const auto shown = [&] {
        return lines_like(read_transcript(transcript_), TranscriptLine("visible").with("value", "1")).size();
    };
    const size_t shown_before = shown();
    ::ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(wait_for_line(transcript_, TranscriptLine("visible").with("value", "0")))
        << transcript_text();
    ::ShowWindow(window, SW_RESTORE);
    ASSERT_TRUE(eventually([&] { return shown() > shown_before; })) << transcript_text();

    // The web view fills the window's client area at its new size, and its pop-ups follow the window.
    ASSERT_TRUE(::SetWindowPos(window, nullptr, 40, 30, 700, 500, SWP_NOZORDER | SWP_NOACTIVATE));
    RECT client{};
    ASSERT_TRUE(::GetClientRect(window, &client));
    ASSERT_TRUE(wait_for_line(transcript_, TranscriptLine("bounds")
                                               .with("left", "0")
                                               .with("top", "0")
                                               .with("right", client.right)
                                               .with("bottom", client.bottom)))
        << client.right << "x" << client.bottom << "\n"
        << transcript_text();
    EXPECT_TRUE(wait_for_line(transcript_, TranscriptLine("parent-moved"))) << transcript_text();

    append_step(scenario_, TranscriptLine("close"));
    const auto code = exit_code();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u) << errors_text();
    expect_no_misuse();
}

TEST_F(WebViewHostTest, WithoutARuntimeTheProgramTellsTheUserAndEnds) {
    start();
    HWND box = nullptr;
    ASSERT_TRUE(eventually([&] { return (box = ::FindWindowW(L"#32770", L"Kovel Connect")) != nullptr; }))
        << errors_text();
    wchar_t text[1024] = L"";
    ::GetDlgItemTextW(box, 0xFFFF, text, 1024); // the message box's text
    EXPECT_NE(std::wstring(text).find(L"WebView2"), std::wstring::npos) << platform::win32::to_utf8(text);
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);

    const auto code = exit_code();
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0u);
    const std::string errors = errors_text();
    EXPECT_EQ(errors.rfind("error while running kovel application: ", 0), 0u) << errors;
    EXPECT_FALSE(std::filesystem::exists(transcript_));
}

} // namespace
} // namespace kovel
