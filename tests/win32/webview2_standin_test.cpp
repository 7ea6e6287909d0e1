// The stand-in WebView2 runtime itself, driven as a host drives it: loaded from its file, an environment
// through its export, a controller on a window, settings, a filter, a script, a navigation, and the
// scenario's page (resource requests answered at once and through a deferral, a message, a new window),
// each checked from the host's side and from the transcript.
#include "platform/win32/windows.hpp"
#include "standin_transcript.hpp"
#include "test_support.hpp"

#include <WebView2.h>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <shlwapi.h>
#include <string>

namespace kovel {
namespace {

using win32::testing::lines_like;
using win32::testing::position_of;
using win32::testing::read_transcript;
using win32::testing::TranscriptLine;

// A reference the test owns.
template <class Interface> struct Owned {
    // Null until an out-parameter or a handler's callback fills it. The destructor gives back
    // exactly one reference, so whoever stores a pointer here must hold a reference to give away.
    Interface* pointer = nullptr;
    Owned() = default;
    // Empties the source, so the reference is released once although two objects held the pointer
    // in turn. Declaring the move also removes the implicit copy, which would have released twice.
    Owned(Owned&& other) noexcept : pointer(std::exchange(other.pointer, nullptr)) {}
    // Without assignment there is no path that overwrites a held pointer and loses its reference.
    Owned& operator=(Owned&&) = delete;
    ~Owned() {
        if (pointer)
            pointer->Release();
    }
    // Makes no null check: where the runtime may hand back nothing, as with a request's content,
    // test `pointer` first.
    Interface* operator->() const { return pointer; }
    // Exposes the raw slot for COM out-parameters. It does not release what the slot already
    // holds, so use it on an empty Owned.
    Interface** out() { return &pointer; }
};

// The host's side of COM objects: released, never deleted through their interfaces.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The host's side of a handler interface, calling `invoke`.
template <class Interface, class... Arguments> class Handler final : public Interface {
public:
    // The IID is kept by reference, so it must outlive the handler; the IID_ constants passed here
    // live as long as the program does.
    Handler(const IID& iid, std::function<void(Arguments...)> invoke)
        : iid_(iid), invoke_(std::move(invoke)) {}
    // Answers for the one handler interface and for IUnknown, both with the same pointer. Any
    // other IID yields null and E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = IsEqualIID(iid, iid_) || IsEqualIID(iid, IID_IUnknown) ? this : nullptr;
        if (!*out)
            return E_NOINTERFACE;
        // The pointer handed out carries its own reference, which the receiver gives back through
        // Release.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // The count is copied out first because the member no longer exists once `delete this` has
    // run. It is a plain integer, so AddRef and Release have to come from one thread.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    // Reports S_OK whatever the callback found; a failed expectation inside `invoke_` reaches the
    // test through GoogleTest, not through this result.
    HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override {
        invoke_(arguments...);
        return S_OK;
    }

private:
    const IID& iid_;
    std::function<void(Arguments...)> invoke_;
    // Starts at one for the creator. That reference sits in the Owned from HandlerFor::make, so
    // the handler lives until both that Owned and the last holder in the runtime have let go.
    ULONG references_ = 1;
};

// Makes a handler whose reference the call that takes it shares: the test drops its own at once.
template <class Interface, class... Arguments> struct HandlerFor {
    // `iid` must be the identifier of `Interface`, since nothing ties the two together at compile
    // time. `Arguments` is checked: if they differ from the interface's Invoke parameters, the
    // override in Handler does not compile.
    static Owned<Interface> make(const IID& iid, std::function<void(Arguments...)> invoke) {
        Owned<Interface> owned;
        owned.pointer = new Handler<Interface, Arguments...>(iid, std::move(invoke));
        return owned;
    }
};

// Environment options with fixed answers: the getters return the texts that the test later looks
// for in the transcript's environment line, and the setters refuse with E_NOTIMPL. The object is
// not reference counted, so it has to outlive whoever uses it.
class Options final : public ICoreWebView2EnvironmentOptions {
public:
    // Hands out `this` without AddRef, which is enough here because the count is a constant and
    // Release frees nothing.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions) || IsEqualIID(iid, IID_IUnknown)
                   ? this
                   : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; } // lives on the test's stack
    // A constant above zero tells the caller that the object is still alive after its release.
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return text(L"--one --two", value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return text(L"de-CH", value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
    // Comes back as the environment line's `target` field.
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return text(L"131.0.2903.40", value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }

private:
    // Returns a fresh CoTaskMemAlloc copy, as COM string getters do, so the caller can free it.
    // The extra element is for the terminator: "de-CH" has 5 characters, so 6 are allocated, 12
    // bytes with Windows' two-byte wchar_t.
    static HRESULT text(std::wstring_view value, LPWSTR* out) {
        *out = static_cast<LPWSTR>(::CoTaskMemAlloc((value.size() + 1) * sizeof(wchar_t)));
        // Copies the characters alone, because a string_view does not promise a terminator behind
        // them; the next line writes it.
        std::wmemcpy(*out, value.data(), value.size());
        (*out)[value.size()] = L'\0';
        return S_OK;
    }
};

#pragma GCC diagnostic pop

std::string narrow(LPCWSTR text) {
    std::string converted;
    // A null text stops the loop before its first step and gives an empty string, the same as an
    // empty text does.
    for (; text && *text; ++text)
        converted += static_cast<char>(*text); // the test's texts are ASCII
    return converted;
}

// A text that the runtime allocated for the host, which frees it.
std::string taken(LPWSTR text) {
    // The copy has to be made before the free. Afterwards `text` dangles and must not be used
    // again. A null gives an empty string, and CoTaskMemFree accepts null.
    std::string converted = narrow(text);
    ::CoTaskMemFree(text);
    return converted;
}

// Empties the queue, then sleeps until new input arrives or 20 ms have passed. The wait keeps
// pump_until from spinning, and its short limit lets conditions that no message announces, such as
// a new transcript line, be checked again soon.
void pump_messages() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
}

// Pumps the messages of this thread (the stand-in's UI thread) until `condition` holds, for a while.
bool pump_until(const std::function<bool()>& condition) {
    // A steady clock keeps the 30 seconds unaffected by changes to the system time. The condition
    // is tested before the deadline and before any pumping, so one that already holds succeeds at
    // once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pump_messages();
    }
    return true;
}

// The stream gets its own copy of the bytes, so `text` may go away afterwards. The caller owns the
// one reference returned.
IStream* text_stream(std::string_view text) {
    return ::SHCreateMemStream(reinterpret_cast<const BYTE*>(text.data()), static_cast<UINT>(text.size()));
}

// Reads from the stream's current position to its end. A short read is still a success, so only a
// read of zero bytes ends the loop: the 7 bytes of {"a":1} arrive in the first pass and the
// second, with 0, stops it.
std::string read_stream(IStream* stream) {
    std::string content;
    char buffer[4096];
    ULONG read = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0)
        content.append(buffer, read);
    return content;
}

// What the host's side saw of one resource request.
struct SeenRequest {
    std::string method, uri, body_or_none, accept;
    std::vector<std::pair<std::string, std::string>> headers;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context{};
};

// Copies everything the test checks into plain strings while the event is being handled, so the
// record stays valid after the event's arguments and headers are released.
SeenRequest read_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
    SeenRequest seen;
    Owned<ICoreWebView2WebResourceRequest> request;
    EXPECT_EQ(args->get_Request(request.out()), S_OK);
    // Reused for each getter: every successful call stores a newly allocated string here, and
    // `taken` frees it before the next call overwrites the pointer.
    LPWSTR text = nullptr;
    request->get_Method(&text);
    seen.method = taken(text);
    request->get_Uri(&text);
    seen.uri = taken(text);
    args->get_ResourceContext(&seen.context);
    Owned<IStream> content;
    request->get_Content(content.out());
    // A request without a body has a null content stream. The marker keeps that apart from a body
    // that is present but empty, which would read as "".
    seen.body_or_none = content.pointer ? read_stream(content.pointer) : "(none)";
    Owned<ICoreWebView2HttpRequestHeaders> headers;
    request->get_Headers(headers.out());
    // Asks in lower case although the scenario writes "Accept", so this also checks that header
    // lookup ignores case. When the header is absent the call fails, `text` is left alone and
    // `accept` stays empty.
    if (SUCCEEDED(headers->GetHeader(L"accept", &text)))
        seen.accept = taken(text);
    Owned<ICoreWebView2HttpHeadersCollectionIterator> iterator;
    headers->GetIterator(iterator.out());
    BOOL has_current = FALSE;
    // The first query covers an empty collection, where the body must not run. After that MoveNext
    // itself updates the flag: with two headers it gives TRUE after the first and FALSE after the
    // second.
    for (iterator->get_HasCurrentHeader(&has_current); has_current; iterator->MoveNext(&has_current)) {
        LPWSTR name = nullptr, value = nullptr;
        iterator->GetCurrentHeader(&name, &value);
        seen.headers.emplace_back(taken(name), taken(value));
    }
    return seen;
}

// Gives each test a COM apartment, a parent window, and a scratch folder for the scenario and
// transcript. The environment variables naming those two files are set while the fixture is
// constructed, before a test body loads the runtime.
class StandInRuntime : public ::testing::Test {
protected:
    // The single-threaded apartment is what the transcript later reports as `apartment=sta`;
    // callbacks then reach the test through this thread's message loop.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        // The window is created without WS_VISIBLE, so it never shows. Its system class needs no
        // registration and appears in the transcript as parent class "Static".
        window_ = ::CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                    nullptr, nullptr, nullptr);
        ASSERT_TRUE(window_);
    }
    // Runs after the test body has returned, so the interfaces held in the body's Owned locals are
    // released while COM is still initialised.
    void TearDown() override {
        ::DestroyWindow(window_);
        ::CoUninitialize();
    }

    // Writes one step per line after a leading comment line. The temporary stream closes at the
    // end of its statement, so the file is complete on return, and binary mode keeps the line ends
    // as bare \n.
    void write_scenario(const std::vector<std::string>& steps) {
        std::string text = "# the page\n";
        for (const auto& step : steps)
            text += step + "\n";
        std::ofstream(scenario_, std::ios::binary) << text;
    }

    // Members are built in declaration order: the folder must come before the two paths derived
    // from it, and the paths before the variables that publish them.
    win32::testing::ScratchFolder scratch_{L"standin"};
    std::filesystem::path transcript_ = scratch_.path() / L"transcript.txt";
    std::filesystem::path scenario_ = scratch_.path() / L"scenario.txt";
    win32::testing::ScopedEnvironment transcript_variable_{L"KOVEL_STANDIN_TRANSCRIPT",
                                                           transcript_.wstring()};
    win32::testing::ScopedEnvironment scenario_variable_{L"KOVEL_STANDIN_SCENARIO", scenario_.wstring()};
    HWND window_ = nullptr;
};

using CreateEnvironment = HRESULT(STDMETHODCALLTYPE*)(
    bool, int, PCWSTR, IUnknown*, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// Sets up a host step by step, registers its handlers, then navigates and pumps until the scenario
// ends. The results are checked twice, first from what the handlers collected and then from the
// transcript the runtime wrote.
TEST_F(StandInRuntime, PlaysItsScenarioToAHostAndWritesWhatTheHostDid) {
    // The raw strings pass \r\n and \" on as escapes for the scenario's own parser. Each `wait`
    // holds the page until the named response has come, so the deferred POST must be answered
    // before the later steps play. The last two requests are meant to miss the host's filters, one
    // by its context and one by its address.
    write_scenario({
        R"(request method=GET uri="http://kovel.localhost/index.html" headers="Accept: text/html\r\nX-Two: 2")",
        R"(wait for=response uri="http://kovel.localhost/index.html")",
        R"(request method=POST uri="http://ipc.localhost/cmd" headers="Content-Type: application/json" body="{\"a\":1}" context=8)",
        R"(wait for=response uri="http://ipc.localhost/cmd" status=202)",
        R"(request uri="http://ipc.localhost/cmd" context=3)",
        R"(request uri="http://elsewhere.example/")",
        R"(message source="http://kovel.localhost/" text="hello \"page\"")",
        R"(new-window uri="https://example.com/")",
        R"(end)",
    });
    HMODULE library =
        ::LoadLibraryW(win32::testing::beside_this_program(L"EmbeddedBrowserWebView.dll").c_str());
    ASSERT_TRUE(library);
    // The step through void* avoids GCC's warning about casting between unrelated function pointer
    // types.
    auto create = reinterpret_cast<CreateEnvironment>(
        reinterpret_cast<void*>(::GetProcAddress(library, "CreateWebViewEnvironmentWithOptionsInternal")));
    ASSERT_TRUE(create);

    Owned<ICoreWebView2Environment> environment;
    auto environment_created = HandlerFor<
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
        ICoreWebView2Environment*>::make(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                         [&](HRESULT result, ICoreWebView2Environment* created) {
                                             EXPECT_EQ(result, S_OK);
                                             // The callback only borrows `created`, while the
                                             // Owned will release it at the end of the test, so it
                                             // needs a reference of its own.
                                             created->AddRef();
                                             environment.pointer = created;
                                         });
    Options options;
    // The arguments are chosen to be recognisable in the transcript: `true` returns as
    // first-argument 1, the 0 as runtime-type 0, and the folder's U+00FC shows whether the path is
    // converted to UTF-8.
    ASSERT_EQ(create(true, 0, L"C:\\data \u00FC", &options, environment_created.pointer), S_OK);
    EXPECT_FALSE(environment.pointer) << "the environment must come later, not from inside the call";
    // Creation completes through this thread's message queue, so without pumping the callback
    // would never run.
    ASSERT_TRUE(pump_until([&] { return environment.pointer != nullptr; }));

    Owned<ICoreWebView2Controller> controller;
    auto controller_created = HandlerFor<
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
        ICoreWebView2Controller*>::make(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                        [&](HRESULT result, ICoreWebView2Controller* created) {
                                            EXPECT_EQ(result, S_OK);
                                            // Borrowed for the call, as the environment was, so
                                            // the Owned needs its own reference.
                                            created->AddRef();
                                            controller.pointer = created;
                                        });
    ASSERT_EQ(environment->CreateCoreWebView2Controller(window_, controller_created.pointer), S_OK);
    // Like the environment, the controller must not be delivered from inside the call that asks
    // for it.
    EXPECT_FALSE(controller.pointer);
    ASSERT_TRUE(pump_until([&] { return controller.pointer != nullptr; }));
    ASSERT_EQ(controller->put_Bounds(RECT{0, 0, 320, 200}), S_OK);
    RECT bounds{};
    controller->get_Bounds(&bounds);
    EXPECT_EQ(bounds.right, 320);

    Owned<ICoreWebView2> web_view;
    ASSERT_EQ(controller->get_CoreWebView2(web_view.out()), S_OK);
    Owned<ICoreWebView2_4> web_view_4;
    // A host finds out what the runtime supports by asking for newer interfaces: this one must be
    // answered, and the next, ICoreWebView2_5, refused.
    EXPECT_EQ(web_view->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(web_view_4.out())),
              S_OK);
    Owned<IUnknown> unknown_interface;
    EXPECT_EQ(
        web_view->QueryInterface(IID_ICoreWebView2_5, reinterpret_cast<void**>(unknown_interface.out())),
        E_NOINTERFACE);
    Owned<ICoreWebView2Settings> settings;
    ASSERT_EQ(web_view->get_Settings(settings.out()), S_OK);
    // Written through the base interface and read back below through ICoreWebView2Settings5, which
    // shows that both reach the same settings.
    settings->put_IsStatusBarEnabled(FALSE);
    Owned<ICoreWebView2Settings5> settings_5;
    ASSERT_EQ(
        settings->QueryInterface(IID_ICoreWebView2Settings5, reinterpret_cast<void**>(settings_5.out())),
        S_OK);
    settings_5->put_IsPinchZoomEnabled(FALSE);
    BOOL status_bar = TRUE;
    settings_5->get_IsStatusBarEnabled(&status_bar);
    EXPECT_FALSE(status_bar);

    web_view->AddWebResourceRequestedFilter(L"http://kovel.localhost/*",
                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    // Narrower than the filter above: only fetch requests to this host match, so the scenario's
    // POST with context 8 passes and its request with context 3 does not.
    web_view->AddWebResourceRequestedFilter(L"http://ipc.localhost/*",
                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH);
    std::vector<SeenRequest> requests;
    // The POST is answered later, from this thread's loop, through the deferral.
    std::deque<std::function<void()>> later;
    // Each registration below overwrites this token. That loses nothing, because the test removes
    // none of its handlers.
    EventRegistrationToken token{};
    auto on_request = HandlerFor<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                 ICoreWebView2WebResourceRequestedEventArgs*>::
        make(IID_ICoreWebView2WebResourceRequestedEventHandler,
             [&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                 // Recorded before anything is answered, so `requests` keeps the order in which
                 // the page sent them.
                 requests.push_back(read_request(args));
                 const bool deferred = requests.back().method == "POST";
                 // Stays null for the GET, and `answer` uses that to tell whether there is a
                 // deferral to complete. The deferral has to be taken inside the handler, because
                 // returning without one ends the wait for a response.
                 ICoreWebView2Deferral* deferral = nullptr;
                 if (deferred) {
                     ASSERT_EQ(args->GetDeferral(&deferral), S_OK);
                 }
                 // For the POST, `answer` runs after this handler has returned, so the arguments
                 // need a reference to survive until then. The Release at the end of `answer`
                 // matches it on both paths.
                 args->AddRef();
                 // The handler's own variables are captured by value because they are gone when a
                 // queued answer runs. What is captured by reference, such as `environment`,
                 // belongs to the test body and is still there.
                 auto answer = [&, args, deferral, deferred] {
                     Owned<IStream> body;
                     body.pointer = text_stream(deferred ? "\"done\"" : "<p>page</p>");
                     Owned<ICoreWebView2WebResourceResponse> response;
                     environment->CreateWebResourceResponse(
                         body.pointer, deferred ? 202 : 200, L"OK",
                         deferred ? L"Kovel-Response: ok\r\nContent-Type: application/json"
                                  : L"Content-Type: text/html",
                         response.out());
                     // The response must be in place before Complete, which tells the runtime that
                     // the host has finished with the request.
                     args->put_Response(response.pointer);
                     if (deferral) {
                         EXPECT_EQ(deferral->Complete(), S_OK);
                         deferral->Release();
                     }
                     args->Release();
                 };
                 // The POST's answer waits in `later` for the pumping loop, so it is given outside
                 // the event; the GET's is given before the handler returns.
                 if (deferred)
                     later.push_back(answer);
                 else
                     answer();
             });
    ASSERT_EQ(web_view->add_WebResourceRequested(on_request.pointer, &token), S_OK);
    std::string message_source, message_text;
    auto on_message = HandlerFor<
        ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
        ICoreWebView2WebMessageReceivedEventArgs*>::make(IID_ICoreWebView2WebMessageReceivedEventHandler,
                                                         [&](ICoreWebView2*,
                                                             ICoreWebView2WebMessageReceivedEventArgs* args) {
                                                             LPWSTR text = nullptr;
                                                             args->get_Source(&text);
                                                             message_source = taken(text);
                                                             // Yields the message as plain text, so the quotes
                                                             // escaped in the scenario arrive as ordinary
                                                             // characters.
                                                             args->TryGetWebMessageAsString(&text);
                                                             message_text = taken(text);
                                                         });
    ASSERT_EQ(web_view->add_WebMessageReceived(on_message.pointer, &token), S_OK);
    auto on_new_window = HandlerFor<
        ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
        ICoreWebView2NewWindowRequestedEventArgs*>::make(IID_ICoreWebView2NewWindowRequestedEventHandler,
                                                         [&](ICoreWebView2*,
                                                             ICoreWebView2NewWindowRequestedEventArgs* args) {
                                                             // The only effect of this handler; the transcript
                                                             // shows it as `handled=1` on the new-window line.
                                                             args->put_Handled(TRUE);
                                                         });
    ASSERT_EQ(web_view->add_NewWindowRequested(on_new_window.pointer, &token), S_OK);
    std::vector<std::string> navigation_events;
    auto on_starting = HandlerFor<
        ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
        ICoreWebView2NavigationStartingEventArgs*>::make(IID_ICoreWebView2NavigationStartingEventHandler,
                                                         [&](ICoreWebView2*,
                                                             ICoreWebView2NavigationStartingEventArgs* args) {
                                                             LPWSTR uri = nullptr;
                                                             args->get_Uri(&uri);
                                                             navigation_events.push_back("starting " +
                                                                                         taken(uri));
                                                         });
    ASSERT_EQ(web_view->add_NavigationStarting(on_starting.pointer, &token), S_OK);
    auto on_completed = HandlerFor<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                   ICoreWebView2NavigationCompletedEventArgs*>::
        make(IID_ICoreWebView2NavigationCompletedEventHandler,
             [&](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                 BOOL success = FALSE;
                 args->get_IsSuccess(&success);
                 navigation_events.push_back(success ? "completed" : "failed");
             });
    ASSERT_EQ(web_view->add_NavigationCompleted(on_completed.pointer, &token), S_OK);

    // The markers stand for "not called yet". An empty string would not do, because `narrow`
    // returns one for a null result too.
    std::string script_id = "(none)", script_result = "(none)";
    // The id is a const string that still belongs to the caller, so it is copied with `narrow`;
    // `taken` would free memory the test does not own.
    auto script_added =
        HandlerFor<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>::make(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            [&](HRESULT, LPCWSTR id) { script_id = narrow(id); });
    ASSERT_EQ(
        web_view->AddScriptToExecuteOnDocumentCreated(L"const invokeKey = \"k\";\n", script_added.pointer),
        S_OK);
    auto script_run = HandlerFor<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>::make(
        IID_ICoreWebView2ExecuteScriptCompletedHandler,
        [&](HRESULT, LPCWSTR result) { script_result = narrow(result); });
    ASSERT_EQ(web_view->ExecuteScript(L"answer(1)", script_run.pointer), S_OK);
    // Nothing has been pumped since the two calls, so both markers must still be there:
    // completions may not run inside the call that requests them.
    EXPECT_EQ(script_id, "(none)");
    EXPECT_EQ(script_result, "(none)");
    // All handlers are registered by now, so no event of this navigation can be missed. The next
    // check shows that Navigate itself raises none.
    ASSERT_EQ(web_view->Navigate(L"http://kovel.localhost/"), S_OK);
    EXPECT_TRUE(navigation_events.empty());

    // The condition also does work: it gives the queued answers, without which the scenario would
    // stay at its second wait. Stopping on `scenario-failed` as well ends a broken run at once
    // instead of after 30 seconds.
    ASSERT_TRUE(pump_until([&] {
        while (!later.empty()) {
            // Called in place and popped afterwards. A deque keeps references to its elements
            // valid when more are appended, so the running answer would survive another request
            // being queued meanwhile.
            later.front()();
            later.pop_front();
        }
        const auto lines = read_transcript(transcript_);
        return position_of(lines, TranscriptLine("scenario-end")) ||
               position_of(lines, TranscriptLine("scenario-failed"));
    }));
    EXPECT_EQ(script_id, "0");
    EXPECT_EQ(script_result, "null");
    // Comparing the whole list checks the order and also that no further navigation event came.
    EXPECT_EQ(navigation_events, (std::vector<std::string>{"starting http://kovel.localhost/", "completed"}));
    EXPECT_EQ(message_source, "http://kovel.localhost/");
    EXPECT_EQ(message_text, "hello \"page\"");
    // Only the filtered requests reached the host: the one in another context and the other host did not.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].uri, "http://kovel.localhost/index.html");
    // The scenario gives this request no context, so DOCUMENT is the runtime's default for it.
    EXPECT_EQ(requests[0].context, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    EXPECT_EQ(requests[0].accept, "text/html");
    // Names keep the case and order of the scenario, although lookup by name ignores case.
    EXPECT_EQ(requests[0].headers,
              (std::vector<std::pair<std::string, std::string>>{{"Accept", "text/html"}, {"X-Two", "2"}}));
    EXPECT_EQ(requests[0].body_or_none, "(none)");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].context, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH);
    EXPECT_EQ(requests[1].body_or_none, R"({"a":1})");

    const auto lines = read_transcript(transcript_);
    std::string all;
    for (const auto& line : lines)
        all += line.text() + "\n";
    // Attaches the whole transcript to each failure reported from here to the end of the test.
    SCOPED_TRACE(all);
    EXPECT_TRUE(lines_like(lines, TranscriptLine("scenario-failed")).empty());
    EXPECT_TRUE(lines_like(lines, TranscriptLine("wrong-thread")).empty());
    EXPECT_EQ(lines_like(lines, TranscriptLine("malformed")).size(), 0u);
    const auto environment_line = lines_like(lines, TranscriptLine("environment"));
    // Has to stop the test on failure, since the loop below reads element 0.
    ASSERT_EQ(environment_line.size(), 1u);
    // \xC3\xBC is the UTF-8 form of the U+00FC passed in the folder name.
    for (const auto& [name, value] : std::map<std::string, std::string>{{"folder", "C:\\data \xC3\xBC"},
                                                                        {"arguments", "--one --two"},
                                                                        {"language", "de-CH"},
                                                                        {"target", "131.0.2903.40"},
                                                                        {"first-argument", "1"},
                                                                        {"runtime-type", "0"},
                                                                        {"apartment", "sta"}})
        EXPECT_EQ(environment_line[0].value(name), value) << name;
    EXPECT_EQ(lines_like(lines, TranscriptLine("controller").with("parent-class", "Static")).size(), 1u);
    EXPECT_EQ(lines_like(lines, TranscriptLine("bounds").with("right", "320").with("bottom", "200")).size(),
              1u);
    EXPECT_EQ(
        lines_like(lines, TranscriptLine("setting").with("name", "IsStatusBarEnabled").with("value", "0"))
            .size(),
        1u);
    EXPECT_EQ(
        lines_like(lines, TranscriptLine("setting").with("name", "IsPinchZoomEnabled").with("value", "0"))
            .size(),
        1u);
    EXPECT_EQ(
        lines_like(lines, TranscriptLine("filter").with("uri", "http://ipc.localhost/*").with("context", "8"))
            .size(),
        1u);
    // Index 0 agrees with the id the callback received, and the text must return with its quotes
    // and final line break intact.
    EXPECT_EQ(
        lines_like(lines,
                   TranscriptLine("script").with("index", "0").with("text", "const invokeKey = \"k\";\n"))
            .size(),
        1u);
    EXPECT_EQ(lines_like(lines, TranscriptLine("execute-script").with("text", "answer(1)")).size(), 1u);
    // The script must be registered before the navigation, or the first document would be created
    // without it.
    EXPECT_LT(position_of(lines, TranscriptLine("script")), position_of(lines, TranscriptLine("navigate")));
    EXPECT_EQ(lines_like(lines, TranscriptLine("navigation-starting")
                                    .with("uri", "http://kovel.localhost/")
                                    .with("cancelled", "0"))
                  .size(),
              1u);
    EXPECT_EQ(lines_like(lines, TranscriptLine("response")
                                    .with("uri", "http://kovel.localhost/index.html")
                                    .with("status", "200")
                                    .with("headers", "Content-Type: text/html")
                                    .with("body", "<p>page</p>"))
                  .size(),
              1u);
    // The status and headers are those given through the deferral, and the body keeps its quotes
    // because they are part of the JSON text.
    EXPECT_EQ(lines_like(lines, TranscriptLine("response")
                                    .with("uri", "http://ipc.localhost/cmd")
                                    .with("status", "202")
                                    .with("headers", "Kovel-Response: ok\r\nContent-Type: application/json")
                                    .with("body", "\"done\""))
                  .size(),
              1u);
    // Two requests went to this address. Only the one with context 3 was held back, so exactly one
    // line is expected.
    EXPECT_EQ(lines_like(lines, TranscriptLine("unfiltered").with("uri", "http://ipc.localhost/cmd")).size(),
              1u);
    EXPECT_EQ(lines_like(lines, TranscriptLine("unfiltered").with("uri", "http://elsewhere.example/")).size(),
              1u);
    EXPECT_EQ(
        lines_like(lines,
                   TranscriptLine("new-window").with("uri", "https://example.com/").with("handled", "1"))
            .size(),
        1u);
}

// The transcript's lines come back as they were written, whatever bytes their texts hold.
TEST(StandInTranscript, LinesReadBackAsWritten) {
    // A vector rather than a map, because the parsed fields are compared with it in order as well
    // as by content.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"empty", ""},
        {"spaces", "a b  c"},
        {"quotes", R"(say "hi" \ back\slash)"},
        {"controls", "line\r\nnext\ttab\x01\x7F"},
        {"utf8", "gr\xC3\xBC\xC3\x9F"},
        {"equals", "a=b c=\"d\""},
    };
    TranscriptLine line("event");
    for (const auto& [name, value] : values)
        line.with(name, value);
    const std::string text = line.text();
    // A line break inside a value must be written as an escape, since each record takes exactly
    // one line.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Only printable ASCII may appear. Bytes from 0x80 up fail whether char is signed (negative,
    // below 0x20) or unsigned (above 0x7F), so the UTF-8 text has to be escaped too.
    for (char c : text)
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << text;
    auto parsed = standin::parse_line(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->event, "event");
    EXPECT_EQ(parsed->fields, values);
    // Bare values, as scenarios write them.
    parsed = standin::parse_line(R"(request  method=POST context=8 uri="x y")");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->value("method"), "POST");
    EXPECT_EQ(parsed->number("context", 0), 8);
    EXPECT_EQ(parsed->value("uri"), "x y");
    // In order: a quote left open, an unknown escape, a field without an equals sign, a field
    // without a name, and a quoted value with no space before the next field. Each must be
    // rejected whole, not read in part.
    for (const char* malformed :
         {R"(event name="open)", R"(event name="bad\q")", "event name", "event =x", R"(event a="x"b=1)"})
        EXPECT_FALSE(standin::parse_line(malformed)) << malformed;
}

} // namespace
} // namespace kovel
