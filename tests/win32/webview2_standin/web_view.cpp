// The stand-in runtime's environment, controller, web view and settings, and the library's export that
// the host calls to create the environment.

#include "engine/browser.hpp"
#include "engine/page.hpp"
#include "page_events.hpp"
#include "runtime.hpp"
#include "web_resource.hpp"

#include <array>
#include <cwctype>
#include <knownfolders.h>
#include <shlobj.h>
#include <vector>

namespace kovel::standin {
namespace {

// The buffer starts as an empty text, so a window whose class cannot be read gives an empty name
// instead of whatever the stack held.
std::string class_of(HWND window) {
    wchar_t name[256] = L"";
    ::GetClassNameW(window, name, 256);
    return utf8(name);
}

// A filter's address pattern, in which '*' stands for any text, as the runtime reads it.
bool wildcard_match(std::wstring_view pattern, std::wstring_view text) {
    // Greedy matching with one point of return: `star` is the last '*' seen, and `star_text` is
    // where the text after that star's share begins. With "*ab" and "aab", the star first takes
    // nothing, 'a' matches, 'b' fails against the second 'a', so the star takes one character and
    // "ab" then matches the rest.
    size_t p = 0, t = 0, star = std::wstring_view::npos, star_text = 0;
    while (t < text.size()) {
        // Tested before the plain comparison, so a '*' in the pattern stays a wildcard even when
        // the text has a '*' at the same place. Only `p` moves on: the star begins by standing for
        // no text at all.
        if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && std::towlower(pattern[p]) == std::towlower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::wstring_view::npos) {
            // Gives the last star one more character and tries the rest of the pattern again.
            // Earlier stars need no second try, since whatever they could take in addition the
            // last one can take as well.
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    // The text is used up here, so what is left of the pattern may only be stars, each standing
    // for nothing. An empty pattern therefore matches only an empty text.
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

// The values index both `Settings::flags` and `kFlagNames`, and `kFlags` is their count. A new
// flag goes before `kFlags`, with its name at the same position and one more TRUE in the
// initializer of `flags`; a missing one would leave a null name or a flag that starts as FALSE.
enum Flag {
    kStatusBar,
    kZoomControl,
    kPinchZoom,
    kScript,
    kScriptDialogs,
    kWebMessage,
    kDevTools,
    kContextMenus,
    kFlags
};
constexpr const char* kFlagNames[kFlags] = {
    "IsStatusBarEnabled", "IsZoomControlEnabled",           "IsPinchZoomEnabled",
    "IsScriptEnabled",    "AreDefaultScriptDialogsEnabled", "IsWebMessageEnabled",
    "AreDevToolsEnabled", "AreDefaultContextMenusEnabled"};

// One function table serves the five interfaces listed, because the table of each later settings
// interface begins with the whole table of the one before it.
struct Settings : Object<Settings, ICoreWebView2Settings5> {
    static constexpr const IID* interfaces[] = {&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2,
                                                &IID_ICoreWebView2Settings3, &IID_ICoreWebView2Settings4,
                                                &IID_ICoreWebView2Settings5};
    static const Table table;
    std::array<BOOL, kFlags> flags{TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE}; // the runtime's defaults

    // The flag is a template argument because a COM slot has no parameter that could carry it;
    // each instantiation is a plain function that fits its slot. The host's value is stored
    // unchanged, while the transcript gets 0 or 1: switching scripts off writes
    // name=IsScriptEnabled value=0.
    template <Flag flag> static HRESULT STDMETHODCALLTYPE put_flag(ICoreWebView2Settings5* self, BOOL value) {
        of(self)->flags[flag] = value;
        record(TranscriptLine("setting").with("name", kFlagNames[flag]).with("value", value ? 1 : 0));
        return S_OK;
    }
    template <Flag flag>
    static HRESULT STDMETHODCALLTYPE get_flag(ICoreWebView2Settings5* self, BOOL* value) {
        *value = of(self)->flags[flag];
        return S_OK;
    }
};

// The put and get slots of a property must name the same flag, or the host would read back another
// setting than the one it wrote. The compiler cannot notice a mix-up, as these slots share one
// signature for put and one for get.
const Settings::Table Settings::table = filled([](Table& table) {
    table.put_IsStatusBarEnabled = &put_flag<kStatusBar>;
    table.get_IsStatusBarEnabled = &get_flag<kStatusBar>;
    table.put_IsZoomControlEnabled = &put_flag<kZoomControl>;
    table.get_IsZoomControlEnabled = &get_flag<kZoomControl>;
    table.put_IsPinchZoomEnabled = &put_flag<kPinchZoom>;
    table.get_IsPinchZoomEnabled = &get_flag<kPinchZoom>;
    table.put_IsScriptEnabled = &put_flag<kScript>;
    table.get_IsScriptEnabled = &get_flag<kScript>;
    table.put_AreDefaultScriptDialogsEnabled = &put_flag<kScriptDialogs>;
    table.get_AreDefaultScriptDialogsEnabled = &get_flag<kScriptDialogs>;
    table.put_IsWebMessageEnabled = &put_flag<kWebMessage>;
    table.get_IsWebMessageEnabled = &get_flag<kWebMessage>;
    table.put_AreDevToolsEnabled = &put_flag<kDevTools>;
    table.get_AreDevToolsEnabled = &get_flag<kDevTools>;
    table.put_AreDefaultContextMenusEnabled = &put_flag<kContextMenus>;
    table.get_AreDefaultContextMenusEnabled = &get_flag<kContextMenus>;
});

// The values index `WebView::subscriptions` and `kEventNames`, so the names below must keep this
// order, and a new event belongs before `kEvents`.
enum Event {
    kWebResourceRequested,
    kWebMessageReceived,
    kNavigationStarting,
    kNavigationCompleted,
    kNewWindowRequested,
    kProcessFailed,
    kPermissionRequested,
    kDocumentTitleChanged,
    kDownloadStarting,
    kContentLoading,
    kEvents
};
constexpr const char* kEventNames[kEvents] = {
    "WebResourceRequested", "WebMessageReceived", "NavigationStarting",  "NavigationCompleted",
    "NewWindowRequested",   "ProcessFailed",      "PermissionRequested", "DocumentTitleChanged",
    "DownloadStarting",     "ContentLoading"};

// Declared ahead because `EngineEvents` refers to the view while the view holds an `EngineEvents`
// by value. The bodies that use the view's members therefore come after the full definition of
// `WebView`.
struct WebView;

// What the engine's page reports, raised as the web view's events.
class EngineEvents : public engine::PageEvents {
public:
    // The reference needs no counting: the object is a member of the view it refers to and ends
    // with it.
    explicit EngineEvents(WebView& view) : view_(view) {}
    bool navigation_starting(const std::wstring& uri, UINT64 navigation, bool redirected) override;
    void content_loading(UINT64 navigation) override;
    void navigation_completed(UINT64 navigation, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) override;
    bool wants_request(const ResourceRequest& request) const override;
    void resource_requested(const ResourceRequest& request, ResourceAnswer answered) override;
    void web_message(const std::wstring& source, const std::string& json) override;
    bool new_window_requested(const std::wstring& uri, bool user_initiated) override;
    void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) override;
    engine::Download download_starting(const std::wstring& uri, const std::wstring& suggested_name) override;
    void reload_requested() override;
    void focus_changed(bool focused) override;

private:
    WebView& view_;
};

// One object answers for ICoreWebView2 up to ICoreWebView2_4, whose table starts with theirs. With an
// engine, the page is the engine's; without one, the scenario plays it.
struct WebView : Object<WebView, ICoreWebView2_4> {
    static constexpr const IID* interfaces[] = {&IID_ICoreWebView2, &IID_ICoreWebView2_2,
                                                &IID_ICoreWebView2_3, &IID_ICoreWebView2_4};
    static const Table table;

    // Filters are kept in the order the host adds them, duplicates included; `filtered` accepts a
    // request as soon as one of them fits.
    struct Filter {
        std::wstring uri;
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    };
    // Handlers of different events have different types, so they are stored under their common
    // base, `IUnknown`, and `raise` casts them back. The `Ref` keeps a handler alive while it is
    // subscribed.
    struct Subscription {
        INT64 token;
        Ref<IUnknown> handler;
    };

    // The page receives the plain address of the member `engine_events`, so the view must stay at
    // one place in memory while it is attached.
    WebView(HWND parent_window, std::shared_ptr<engine::Page> engine_page)
        : parent(parent_window), page(std::move(engine_page)), engine_events(*this) {
        if (page)
            page->attach(&engine_events);
    }
    // The page is shared and may outlive the view; without this it would go on reporting to a
    // destroyed `engine_events`.
    ~WebView() {
        if (page)
            page->attach(nullptr);
    }

    HWND parent;
    // Null when the scenario plays the page. The methods below branch on it, and events that come
    // through `engine_events` imply that it is set.
    std::shared_ptr<engine::Page> page;
    EngineEvents engine_events;
    std::function<void(bool focused)> focus_changed; // the controller's GotFocus and LostFocus
    Ref<ICoreWebView2Settings5> settings = Ref<ICoreWebView2Settings5>::adopt((new Settings)->get());
    // Followed only without an engine; otherwise `get_Source` asks the page, and this text stays
    // as it is here.
    std::wstring source = L"about:blank";
    std::vector<Filter> filters;
    std::array<std::vector<Subscription>, kEvents> subscriptions;
    // One counter serves all events, so a token belongs to a single subscription of the whole
    // view. Counting starts at 1, so a zeroed token removes nothing.
    INT64 next_token = 1;
    int scripts_added = 0;
    // Numbers the navigations that `load` plays itself; the first one is 1. An engine supplies its
    // own numbers.
    UINT64 navigations = 0;
    bool page_started = false;

    // `Handler` is deduced from the slot that the function is assigned to, so one body serves
    // every event. The cast holds because each COM function table starts with the three functions
    // of `IUnknown`. A null argument is refused before a token is used up, and a handler added
    // twice gets two tokens and is called twice.
    template <Event event, class Handler>
    static HRESULT STDMETHODCALLTYPE add(ICoreWebView2_4* self, Handler* handler,
                                         EventRegistrationToken* token) {
        if (!handler || !token)
            return E_POINTER;
        auto& view = *of(self);
        token->value = view.next_token++;
        view.subscriptions[event].push_back(
            {token->value, Ref<IUnknown>(reinterpret_cast<IUnknown*>(handler))});
        record(TranscriptLine("subscribe").with("event", kEventNames[event]));
        return S_OK;
    }
    // A token that is unknown, already removed or given out for another event erases nothing, yet
    // the call still succeeds and leaves its line in the transcript.
    template <Event event>
    static HRESULT STDMETHODCALLTYPE remove(ICoreWebView2_4* self, EventRegistrationToken token) {
        auto& listed = of(self)->subscriptions[event];
        std::erase_if(listed,
                      [&](const Subscription& subscription) { return subscription.token == token.value; });
        record(TranscriptLine("unsubscribe").with("event", kEventNames[event]));
        return S_OK;
    }

    // Calls each handler of `event` in the order they came; a handler may remove itself meanwhile.
    template <class Handler, class Args> void raise(Event event, Args* args) {
        // Works on a copy, since a handler that adds or removes one would otherwise change the
        // vector under the loop. The copy's references also keep a handler alive that removes
        // itself while it runs. One removed during the round is still called in it; one added
        // waits for the next.
        const auto listening = subscriptions[event];
        for (const auto& subscription : listening) {
            auto* handler = reinterpret_cast<Handler*>(subscription.handler.get());
            // The handler's result is ignored, so a failing handler does not keep the later ones
            // from being called. `Handler` must be the type that belongs to `event`, because the
            // cast above cannot be checked.
            handler->lpVtbl->Invoke(handler, as<ICoreWebView2>(), args);
        }
    }

    // Raises NavigationStarting; answers whether the host let the navigation go on.
    bool starting(const std::wstring& uri, UINT64 navigation) {
        // `args` is a plain pointer that is read again after the handlers have returned; `held` is
        // what keeps the object alive until then. The other raising methods follow the same
        // pattern.
        auto* args = new NavigationStartingArgs;
        auto held = Ref<ICoreWebView2NavigationStartingEventArgs>::adopt(args->get());
        args->uri = uri;
        args->navigation = navigation;
        raise<ICoreWebView2NavigationStartingEventHandler>(kNavigationStarting, args->get());
        record(TranscriptLine("navigation-starting")
                   .with("uri", utf8(uri))
                   .with("cancelled", args->cancelled ? 1 : 0));
        // Read as soon as `raise` returns, so a host that wants to cancel must do so inside its
        // handler.
        return !args->cancelled;
    }

    // The runtime's order: NavigationStarting, then, unless the host cancelled, NavigationCompleted; each
    // later from the message loop. The scenario starts after the first navigation completes.
    void load(std::wstring uri) {
        // The engine numbers this navigation and reports its progress through `engine_events`, so
        // nothing below applies.
        if (page)
            return page->navigate(uri);
        source = uri;
        const UINT64 navigation = ++navigations;
        // Posting lets `Navigate` return before the host's handler runs. The captured reference
        // keeps the view alive until the task's turn comes, even if the host has released it, and
        // the inner task takes a reference of its own.
        post([self = ref(), uri, navigation] {
            if (of(self.get())->starting(uri, navigation))
                post([self, navigation] {
                    // The unknown status stands beside a success, where there is no error to tell.
                    of(self.get())->complete(navigation, TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
                });
        });
    }

    // Reached both from the host's `Reload` and from the engine's `reload_requested`, so the two
    // leave the same line. Without an engine the reload is a fresh load of the current address
    // under a new navigation number.
    void reload() {
        record(TranscriptLine("reload"));
        if (page)
            return page->reload();
        load(source);
    }

    // Shared by the posted end of `load`, the engine's report and the scenario's
    // "navigation-failed" step. The handlers run first, so the host has seen the completion before
    // the scenario's first step can come.
    void complete(UINT64 navigation, BOOL success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
        auto* completed = new NavigationCompletedArgs;
        auto held = Ref<ICoreWebView2NavigationCompletedEventArgs>::adopt(completed->get());
        completed->navigation = navigation;
        completed->success = success;
        completed->status = status;
        raise<ICoreWebView2NavigationCompletedEventHandler>(kNavigationCompleted, completed->get());
        // A failed navigation does not start the scenario; the first successful one does, and
        // later ones find the flag set.
        if (success && !page_started) {
            // Set before the start, so a further completion that comes while the scenario is being
            // started cannot start it twice.
            page_started = true;
            // The callback holds a reference, so the view lives at least as long as the callback
            // is kept. Its answer tells whether `perform` knew the step.
            start_scenario(
                [self = ref()](const TranscriptLine& step) { return of(self.get())->perform(step); });
        }
    }

    // Both the kind of request and the address must fit the same filter. A filter "*.css" for
    // stylesheets rejects a document request that ends in ".css", while the same pattern for all
    // contexts takes it. Without filters nothing is accepted.
    bool filtered(const ResourceRequest& request) const {
        for (const auto& filter : filters)
            if ((filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ||
                 filter.context == request.context) &&
                wildcard_match(filter.uri, request.uri))
                return true;
        return false;
    }

    // The handlers are reached through a plain `this`, so the function passed here may be called
    // only while the view is alive. A scenario step leaves `answered` empty, and its answer then
    // shows only in the transcript.
    void resource_requested(const ResourceRequest& request, ResourceAnswer answered = {}) {
        raise_resource_request(
            request,
            [this](ICoreWebView2WebResourceRequestedEventArgs* args) {
                raise<ICoreWebView2WebResourceRequestedEventHandler>(kWebResourceRequested, args);
            },
            std::move(answered));
    }

    // `json` must already be JSON: the engine delivers it so, and a scenario's plain text passes
    // through `json_string` first.
    void web_message(const std::wstring& from, const std::wstring& json) {
        auto* message = new WebMessageArgs;
        auto held = Ref<ICoreWebView2WebMessageReceivedEventArgs>::adopt(message->get());
        message->source = from;
        message->json = json;
        raise<ICoreWebView2WebMessageReceivedEventHandler>(kWebMessageReceived, message->get());
    }

    // The result tells the engine whether the host dealt with the window itself; a scenario step
    // has no use for it and drops it.
    bool new_window(const std::wstring& uri, bool user_initiated) {
        auto* request = new NewWindowArgs;
        auto held = Ref<ICoreWebView2NewWindowRequestedEventArgs>::adopt(request->get());
        request->uri = uri;
        request->user_initiated = user_initiated;
        raise<ICoreWebView2NewWindowRequestedEventHandler>(kNewWindowRequested, request->get());
        record(TranscriptLine("new-window").with("uri", utf8(uri)).with("handled", request->handled ? 1 : 0));
        return request->handled;
    }

    // Writes no line of its own; for a failure that the engine reports, `EngineEvents` has written
    // one before it calls this.
    void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
        auto* failure = new ProcessFailedArgs;
        auto held = Ref<ICoreWebView2ProcessFailedEventArgs>::adopt(failure->get());
        failure->kind = kind;
        raise<ICoreWebView2ProcessFailedEventHandler>(kProcessFailed, failure->get());
    }

    // True means that the step was recognized, not that the host reacted to it: a request outside
    // the filters is also a performed step. False leaves an unknown step to the caller.
    bool perform(const TranscriptLine& step) {
        if (step.event == "request") {
            // As in the runtime, only the addresses that a filter names reach the host.
            const ResourceRequest request = request_of_step(step);
            // The engine's requests are tested through `wants_request`; a step has no such
            // question before it, so the test is made here.
            if (!filtered(request)) {
                record(TranscriptLine("unfiltered").with("uri", step.value("uri")));
                return true;
            }
            resource_requested(request);
        } else if (step.event == "message") {
            // The step carries plain text, which becomes a JSON string: hello turns into "hello"
            // with its quotes.
            web_message(utf16(step.value("source")), json_string(utf16(step.value("text"))));
        } else if (step.event == "new-window") {
            new_window(utf16(step.value("uri")), step.number("user-initiated", 1) != 0);
        } else if (step.event == "process-failed") {
            process_failed(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(
                step.number("kind", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)));
        } else if (step.event == "navigation-failed") {
            // Fails the latest navigation that `load` numbered, without a NavigationStarting
            // before it. Since success is FALSE, this cannot start the scenario.
            complete(navigations, FALSE,
                     static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(
                         step.number("status", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT)));
        } else if (step.event == "close") {
            ::PostMessageW(::GetAncestor(parent, GA_ROOT), WM_CLOSE, 0, 0);
        } else {
            return false;
        }
        return true;
    }
};

// The lambdas capture nothing, so they convert to plain function pointers, and `auto* self` takes
// its type from the slot. State is reached through `of(self)`.
const WebView::Table WebView::table = filled([](Table& table) {
    // The caller receives a reference of its own and must release it, as COM asks for interfaces
    // returned through a pointer. The view keeps the same settings object throughout.
    table.get_Settings = [](auto* self, ICoreWebView2Settings** settings) -> HRESULT {
        *settings = reinterpret_cast<ICoreWebView2Settings*>(of(self)->settings.share());
        return S_OK;
    };
    // The text is a copy that the caller has to free with `CoTaskMemFree`, as usual for strings
    // that COM methods return.
    table.get_Source = [](auto* self, LPWSTR* uri) -> HRESULT {
        const auto& view = *of(self);
        *uri = co_text(view.page ? view.page->source() : view.source);
        return S_OK;
    };
    table.Navigate = [](auto* self, LPCWSTR uri) -> HRESULT {
        record(TranscriptLine("navigate").with("uri", utf8(uri)));
        // A null address becomes an empty text, because a `std::wstring` cannot be built from a
        // null pointer.
        of(self)->load(uri ? uri : L"");
        return S_OK;
    };
    // Without an engine the stand-in shows no page for a text; nothing follows but the line.
    table.NavigateToString = [](auto* self, LPCWSTR html) -> HRESULT {
        record(TranscriptLine("navigate-to-string").with("text", utf8(html)));
        if (of(self)->page)
            of(self)->page->navigate_to_string(html ? html : L"");
        return S_OK;
    };
    table.Reload = [](auto* self) -> HRESULT {
        of(self)->reload();
        return S_OK;
    };
    table.ExecuteScript = [](auto* self, LPCWSTR script,
                             ICoreWebView2ExecuteScriptCompletedHandler* handler) -> HRESULT {
        record(TranscriptLine("execute-script").with("text", utf8(script)));
        // The completion comes after this call has returned, so the handler is held by reference.
        // The host may pass none, in which case the script still runs and its result is dropped.
        auto done = [handler = Ref(handler)](HRESULT result, const std::wstring& json) {
            if (handler)
                handler->lpVtbl->Invoke(handler.get(), result, json.c_str());
        };
        if (of(self)->page)
            of(self)->page->execute_script(script ? script : L"", std::move(done));
        else
            post([done] { done(S_OK, L"null"); });
        return S_OK;
    };
    table.AddScriptToExecuteOnDocumentCreated =
        [](auto* self, LPCWSTR script,
           ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) -> HRESULT {
        // Counts from 0 in the order of the calls. Without an engine the number is also the id
        // that the host receives, so the first script is "0".
        const int index = of(self)->scripts_added++;
        const std::string text = utf8(script);
        // The length counts UTF-8 bytes, not characters: a script that consists of "é" alone has
        // length 2.
        record(TranscriptLine("script")
                   .with("index", index)
                   .with("length", static_cast<std::int64_t>(text.size()))
                   .with("text", text));
        auto done = [handler = Ref(handler)](HRESULT result, const std::wstring& id) {
            if (handler)
                handler->lpVtbl->Invoke(handler.get(), result, id.c_str());
        };
        if (of(self)->page)
            of(self)->page->add_script(script ? script : L"", std::move(done));
        else
            post([done, id = std::to_wstring(index)] { done(S_OK, id); });
        return S_OK;
    };
    table.AddWebResourceRequestedFilter = [](auto* self, LPCWSTR uri,
                                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
        record(TranscriptLine("filter").with("uri", utf8(uri)).with("context", context));
        auto& view = *of(self);
        view.filters.push_back({uri ? uri : L"", context});
        if (view.page) {
            // The page gets the whole list again, not just the new pattern. The contexts are left
            // out, so an address that fits here can still be refused by `filtered`, which
            // `wants_request` asks.
            std::vector<std::wstring> patterns;
            for (const auto& filter : view.filters)
                patterns.push_back(filter.uri);
            view.page->filters_changed(std::move(patterns));
        }
        return S_OK;
    };
    // Leaves a line and opens no window, with an engine as well as without.
    table.OpenDevToolsWindow = [](auto*) -> HRESULT {
        record(TranscriptLine("devtools"));
        return S_OK;
    };
    // The add and remove of a pair must name the same event, since a token is looked up only in
    // the list of its own event.
    table.add_WebResourceRequested = &add<kWebResourceRequested>;
    table.remove_WebResourceRequested = &remove<kWebResourceRequested>;
    table.add_WebMessageReceived = &add<kWebMessageReceived>;
    table.remove_WebMessageReceived = &remove<kWebMessageReceived>;
    table.add_NavigationStarting = &add<kNavigationStarting>;
    table.remove_NavigationStarting = &remove<kNavigationStarting>;
    table.add_NavigationCompleted = &add<kNavigationCompleted>;
    table.remove_NavigationCompleted = &remove<kNavigationCompleted>;
    table.add_NewWindowRequested = &add<kNewWindowRequested>;
    table.remove_NewWindowRequested = &remove<kNewWindowRequested>;
    table.add_ProcessFailed = &add<kProcessFailed>;
    table.remove_ProcessFailed = &remove<kProcessFailed>;
    table.add_PermissionRequested = &add<kPermissionRequested>;
    table.remove_PermissionRequested = &remove<kPermissionRequested>;
    table.add_DocumentTitleChanged = &add<kDocumentTitleChanged>;
    table.remove_DocumentTitleChanged = &remove<kDocumentTitleChanged>;
    table.add_DownloadStarting = &add<kDownloadStarting>;
    table.remove_DownloadStarting = &remove<kDownloadStarting>;
    table.add_ContentLoading = &add<kContentLoading>;
    table.remove_ContentLoading = &remove<kContentLoading>;
});

// The sign that this is a redirect is dropped: the host gets an ordinary NavigationStarting with
// the new address, which it can cancel like any other.
bool EngineEvents::navigation_starting(const std::wstring& uri, UINT64 navigation, bool) {
    return view_.starting(uri, navigation);
}

void EngineEvents::content_loading(UINT64 navigation) {
    // The address is cut to its first 100 bytes, so that a page whose content is part of its
    // address does not fill the transcript. The page is certain to exist, as it is the one
    // reporting.
    record(TranscriptLine("content-loading")
               .with("navigation", static_cast<std::int64_t>(navigation))
               .with("uri", utf8(view_.page->source()).substr(0, 100)));
    auto* args = new ContentLoadingArgs;
    auto held = Ref<ICoreWebView2ContentLoadingEventArgs>::adopt(args->get());
    args->navigation = navigation;
    view_.raise<ICoreWebView2ContentLoadingEventHandler>(kContentLoading, args->get());
}

void EngineEvents::navigation_completed(UINT64 navigation, bool success,
                                        COREWEBVIEW2_WEB_ERROR_STATUS status) {
    // Written before the handlers run, so whatever they record follows it. The navigations that
    // `load` plays without an engine leave no such line.
    record(TranscriptLine("navigation-completed").with("success", success ? 1 : 0).with("status", status));
    view_.complete(navigation, success ? TRUE : FALSE, status);
}

bool EngineEvents::wants_request(const ResourceRequest& request) const {
    return view_.filtered(request);
}

// Here the answer has a taker: the engine learns through `answered` what the host replied, or gets
// null when the request should go to the network.
void EngineEvents::resource_requested(const ResourceRequest& request, ResourceAnswer answered) {
    view_.resource_requested(request, std::move(answered));
}

void EngineEvents::web_message(const std::wstring& source, const std::string& json) {
    view_.web_message(source, utf16(json));
}

bool EngineEvents::new_window_requested(const std::wstring& uri, bool user_initiated) {
    return view_.new_window(uri, user_initiated);
}

void EngineEvents::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    record(TranscriptLine("process-failed").with("kind", kind));
    view_.process_failed(kind);
}

// The runtime offers the user's Downloads folder and the page's name for the file; the host may cancel,
// or place it elsewhere.
engine::Download EngineEvents::download_starting(const std::wstring& uri,
                                                 const std::wstring& suggested_name) {
    // Stays null if the folder cannot be found; the path then starts at the current directory.
    // `CoTaskMemFree` accepts null, so the release below needs no test.
    PWSTR folder = nullptr;
    ::SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &folder);
    // Held apart from the event's arguments because it outlives them: the host may follow the
    // download on this object long after the event is over.
    auto operation = Ref<ICoreWebView2DownloadOperation>::adopt((new DownloadOperation)->get());
    DownloadOperation::of(operation.get())->uri = uri;
    auto* args = new DownloadStartingArgs;
    auto held = Ref<ICoreWebView2DownloadStartingEventArgs>::adopt(args->get());
    args->operation = operation;
    // Only a proposal: for a file named a.txt it is a.txt inside the Downloads folder. The
    // handlers run next and may replace it, so the path is read from `args` again afterwards.
    args->result_path = std::wstring(folder ? folder : L".") + L"\\" + suggested_name;
    ::CoTaskMemFree(folder);
    view_.raise<ICoreWebView2DownloadStartingEventHandler>(kDownloadStarting, args->get());
    record(TranscriptLine("download-starting")
               .with("uri", utf8(uri))
               .with("cancelled", args->cancelled ? 1 : 0)
               .with("path", utf8(args->result_path)));
    // An empty result has neither a path nor a callback, so no "download-ended" line follows a
    // cancelled download.
    if (args->cancelled)
        return {};
    // Copied after the handlers have run, so that the operation shows the path the host finally
    // chose.
    DownloadOperation::of(operation.get())->result_path = args->result_path;
    // The callback keeps the operation alive until the engine lets go of it, and the end is
    // reported on the very object that the host was given.
    return {args->result_path, [operation](bool completed) {
                record(TranscriptLine("download-ended").with("completed", completed ? 1 : 0));
                DownloadOperation::of(operation.get())
                    ->change(completed ? COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED
                                       : COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED);
            }};
}

void EngineEvents::reload_requested() {
    view_.reload();
}

void EngineEvents::focus_changed(bool focused) {
    record(TranscriptLine(focused ? "got-focus" : "lost-focus"));
    // Empty when no controller listens, for instance after the controller has gone while the host
    // still holds the view.
    if (view_.focus_changed)
        view_.focus_changed(focused);
}

struct Controller : Object<Controller, ICoreWebView2Controller> {
    static constexpr const IID* interfaces[] = {&IID_ICoreWebView2Controller};
    static const Table table;
    // `page` copies the pointer before `web_view` moves it away. That order follows the
    // declaration of the members, not this list, so declaring `web_view` ahead of `page` would
    // leave the controller without its page.
    Controller(HWND parent_window, std::shared_ptr<engine::Page> engine_page)
        : parent(parent_window), page(engine_page),
          web_view(Ref<ICoreWebView2_4>::adopt((new WebView(parent_window, std::move(engine_page)))->get())) {
        // Captures a plain `this`: a counted reference would form a circle from controller to view
        // and back, and neither would ever be freed. The destructor clears the function instead.
        WebView::of(web_view.get())->focus_changed = [this](bool focused) {
            // A copy, for the same reason as in `WebView::raise`: a handler may remove itself
            // while it is being called. The event has no arguments, hence the null below.
            const auto listening = focus_handlers[focused ? 0 : 1];
            for (const auto& [token, handler] : listening)
                handler->lpVtbl->Invoke(handler.get(), get(), nullptr);
        };
    }
    // The host may keep the view longer than the controller, and a later change of focus would
    // otherwise call into a destroyed object.
    ~Controller() { WebView::of(web_view.get())->focus_changed = nullptr; }
    HWND parent;
    std::shared_ptr<engine::Page> page;
    Ref<ICoreWebView2_4> web_view;
    RECT bounds{};
    BOOL visible = TRUE;
    // GotFocus, then LostFocus: each handler with its token.
    std::array<std::vector<std::pair<INT64, Ref<ICoreWebView2FocusChangedEventHandler>>>, 2> focus_handlers;
    // Counts apart from the view's tokens, so the same number can occur in both; each is valid
    // only on the object that gave it out.
    INT64 next_token = 1;

    // `got` picks the list, 0 for GotFocus and 1 for LostFocus, which must agree with the choice
    // made in the constructor's lambda.
    template <bool got>
    static HRESULT STDMETHODCALLTYPE add_focus(ICoreWebView2Controller* self,
                                               ICoreWebView2FocusChangedEventHandler* handler,
                                               EventRegistrationToken* token) {
        if (!handler || !token)
            return E_POINTER;
        token->value = of(self)->next_token++;
        of(self)->focus_handlers[got ? 0 : 1].emplace_back(token->value, Ref(handler));
        return S_OK;
    }
    template <bool got>
    static HRESULT STDMETHODCALLTYPE remove_focus(ICoreWebView2Controller* self,
                                                  EventRegistrationToken token) {
        std::erase_if(of(self)->focus_handlers[got ? 0 : 1],
                      [&](const auto& subscription) { return subscription.first == token.value; });
        return S_OK;
    }
};

const Controller::Table Controller::table = filled([](Table& table) {
    table.add_GotFocus = &add_focus<true>;
    table.remove_GotFocus = &remove_focus<true>;
    table.add_LostFocus = &add_focus<false>;
    table.remove_LostFocus = &remove_focus<false>;
    table.get_CoreWebView2 = [](auto* self, ICoreWebView2** web_view) -> HRESULT {
        *web_view = reinterpret_cast<ICoreWebView2*>(of(self)->web_view.share());
        return S_OK;
    };
    table.put_Bounds = [](auto* self, RECT bounds) -> HRESULT {
        of(self)->bounds = bounds;
        if (of(self)->page)
            of(self)->page->set_bounds(bounds);
        record(TranscriptLine("bounds")
                   .with("left", bounds.left)
                   .with("top", bounds.top)
                   .with("right", bounds.right)
                   .with("bottom", bounds.bottom));
        return S_OK;
    };
    table.get_Bounds = [](auto* self, RECT* bounds) -> HRESULT {
        *bounds = of(self)->bounds;
        return S_OK;
    };
    table.put_IsVisible = [](auto* self, BOOL visible) -> HRESULT {
        // The host's value is kept as given, so `get_IsVisible` returns exactly that; the page and
        // the transcript get it reduced to yes or no.
        of(self)->visible = visible;
        if (of(self)->page)
            of(self)->page->set_visible(visible != FALSE);
        record(TranscriptLine("visible").with("value", visible ? 1 : 0));
        return S_OK;
    };
    table.get_IsVisible = [](auto* self, BOOL* visible) -> HRESULT {
        *visible = of(self)->visible;
        return S_OK;
    };
    table.MoveFocus = [](auto* self, COREWEBVIEW2_MOVE_FOCUS_REASON reason) -> HRESULT {
        // The reason reaches only the transcript: the page is given the focus in the same way for
        // moving forward, backward or by program.
        record(TranscriptLine("move-focus").with("reason", reason));
        if (of(self)->page)
            of(self)->page->focus();
        return S_OK;
    };
    table.Close = [](auto* self) -> HRESULT {
        record(TranscriptLine("close"));
        // The page is told to close but stays held, as do the view and the subscriptions, until
        // the last references to them are released.
        if (of(self)->page)
            of(self)->page->close();
        return S_OK;
    };
    table.NotifyParentWindowPositionChanged = [](auto*) -> HRESULT {
        record(TranscriptLine("parent-moved"));
        return S_OK;
    };
    table.get_ParentWindow = [](auto* self, HWND* parent) -> HRESULT {
        *parent = of(self)->parent;
        return S_OK;
    };
    table.put_ParentWindow = [](auto* self, HWND parent) -> HRESULT {
        of(self)->parent = parent;
        if (of(self)->page)
            of(self)->page->set_parent(parent);
        // The class is recorded rather than the handle, whose value differs from run to run and
        // would make transcripts impossible to compare.
        record(TranscriptLine("parent-window").with("class", class_of(parent)));
        return S_OK;
    };
});

struct Environment : Object<Environment, ICoreWebView2Environment> {
    static constexpr const IID* interfaces[] = {&IID_ICoreWebView2Environment};
    static const Table table;
    explicit Environment(std::shared_ptr<engine::Browser> engine) : browser(std::move(engine)) {}
    std::shared_ptr<engine::Browser> browser; // none when the scenario plays the page
};

const Environment::Table Environment::table = filled([](Table& table) {
    table.CreateCoreWebView2Controller =
        [](auto* self, HWND parent,
           ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) -> HRESULT {
        // Bad arguments are answered at once by the return value, before the line is written and
        // without a call to the handler. The window is tested first, so a call with both faults
        // reports the window.
        if (!::IsWindow(parent))
            return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
        if (!handler)
            return E_POINTER;
        record(TranscriptLine("controller").with("parent-class", class_of(parent)));
        // The handler must take its own reference to the controller: the one held here ends right
        // after the call, and without another the controller and its view would go with it.
        auto hand_over = [parent, handler = Ref(handler)](std::shared_ptr<engine::Page> page) {
            auto controller =
                Ref<ICoreWebView2Controller>::adopt((new Controller(parent, std::move(page)))->get());
            handler->lpVtbl->Invoke(handler.get(), S_OK, controller.get());
        };
        auto& browser = of(self)->browser;
        if (!browser) {
            // Posted, so the handler does not run inside the host's call. A null page makes a
            // controller whose view follows the scenario.
            post([hand_over] { hand_over(nullptr); });
            return S_OK;
        }
        // The handler is captured a second time because `hand_over` only knows success. Without a
        // page the host gets E_FAIL and no controller, although the call itself has returned S_OK.
        browser->make_page(parent, [hand_over, handler = Ref(handler)](std::shared_ptr<engine::Page> page) {
            if (!page)
                return (void)handler->lpVtbl->Invoke(handler.get(), E_FAIL, nullptr);
            hand_over(std::move(page));
        });
        return S_OK;
    };
    table.CreateWebResourceResponse = [](auto*, IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                         ICoreWebView2WebResourceResponse** response) -> HRESULT {
        *response = make_response(content, status, reason, headers);
        return S_OK;
    };
});

const char* apartment_of_this_thread() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    // Fails on a thread where COM has not been started, which is told apart from both kinds of
    // apartment.
    if (FAILED(::CoGetApartmentType(&type, &qualifier)))
        return "none";
    // The main single-threaded apartment has a type of its own and counts as "sta" too; everything
    // else is reported as "mta".
    return type == APTTYPE_STA || type == APTTYPE_MAINSTA ? "sta" : "mta";
}

// The environment options' texts, as the host gave them; empty when they cannot be read.
using OptionGetter = decltype(&ICoreWebView2EnvironmentOptionsVtbl::get_Language);

// `getter` selects a slot of the function table, so one function reads each of the option texts.
// Absent options and a failing getter both give an empty text, which the caller cannot tell from
// an option left empty.
std::string option_text(ICoreWebView2EnvironmentOptions* options, OptionGetter getter) {
    LPWSTR text = nullptr;
    if (!options || FAILED((options->lpVtbl->*getter)(options, &text)))
        return {};
    return taken_text(text);
}

} // namespace

} // namespace kovel::standin

using namespace kovel::standin;

// What the runtime's loader calls: `(true, 0, user data folder, options, handler)` on the host's UI thread.
// The environment comes later, from the message loop, as the runtime's does.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool checks_installed_runtime, int runtime_type, PCWSTR user_data_folder, IUnknown* environment_options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Comes before the lines and tasks below, which belong to the thread that the host calls from.
    start_on_this_thread();
    Ref<ICoreWebView2EnvironmentOptions> options;
    if (environment_options) {
        // The host passes a bare `IUnknown`, which need not offer the options interface. If it
        // refuses, `options` stays empty, the texts are recorded as empty and the line says
        // options=0.
        void* answered = nullptr;
        if (SUCCEEDED(environment_options->lpVtbl->QueryInterface(
                environment_options, IID_ICoreWebView2EnvironmentOptions, &answered)))
            options = Ref<ICoreWebView2EnvironmentOptions>::adopt(
                static_cast<ICoreWebView2EnvironmentOptions*>(answered));
    }
    // Keeps FALSE when there are no options, so the transcript has a definite value in that case
    // too.
    BOOL single_sign_on = FALSE;
    if (options)
        options->lpVtbl->get_AllowSingleSignOnUsingOSPrimaryAccount(options.get(), &single_sign_on);
    // Written before the handler is tested, so that even a call refused for a missing handler
    // shows what the host passed.
    record(
        TranscriptLine("environment")
            .with("folder", utf8(user_data_folder))
            .with("arguments",
                  option_text(options.get(),
                              &ICoreWebView2EnvironmentOptionsVtbl::get_AdditionalBrowserArguments))
            .with("language", option_text(options.get(), &ICoreWebView2EnvironmentOptionsVtbl::get_Language))
            .with("target",
                  option_text(options.get(),
                              &ICoreWebView2EnvironmentOptionsVtbl::get_TargetCompatibleBrowserVersion))
            .with("single-sign-on", single_sign_on ? 1 : 0)
            .with("options", options ? 1 : 0)
            .with("first-argument", checks_installed_runtime ? 1 : 0)
            .with("runtime-type", runtime_type)
            .with("apartment", apartment_of_this_thread()));
    if (!handler)
        return E_POINTER;
    // Both ways of playing the page end here. On failure the handler gets the error code and a
    // null environment; on success it must take its own reference, as the one held here ends after
    // the call.
    auto hand_over = [handler = Ref(handler)](HRESULT result, std::shared_ptr<engine::Browser> browser) {
        auto environment =
            SUCCEEDED(result)
                ? Ref<ICoreWebView2Environment>::adopt((new Environment(std::move(browser)))->get())
                : Ref<ICoreWebView2Environment>();
        handler->lpVtbl->Invoke(handler.get(), result, environment.get());
    };
    // The variable decides who plays the page: when it is unset or empty the scenario does, and
    // the environment gets no browser. Otherwise its text goes into the launch data for the
    // engine.
    const std::wstring chromium = environment_variable(engine::kEngineVariable);
    if (chromium.empty()) {
        post([hand_over] { hand_over(S_OK, nullptr); });
        return S_OK;
    }
    // The runtime keeps its profile in "EBWebView" inside the user data folder.
    engine::BrowserLaunch launch{
        chromium, std::wstring(user_data_folder ? user_data_folder : L".") + L"\\EBWebView",
        utf16(
            option_text(options.get(), &ICoreWebView2EnvironmentOptionsVtbl::get_AdditionalBrowserArguments)),
        option_text(options.get(), &ICoreWebView2EnvironmentOptionsVtbl::get_Language)};
    // The launch data holds copies of the option texts, so the host's options object need not
    // outlive this call. Only `hand_over`, with its reference to the handler, is carried into the
    // callback.
    engine::Browser::start(std::move(launch),
                           [hand_over](std::shared_ptr<engine::Browser> browser, const std::string& error) {
                               if (!browser) {
                                   // The reason in words goes to the transcript alone; the host
                                   // gets the same error code whatever kept the engine from
                                   // starting.
                                   record(TranscriptLine("engine-failed").with("reason", error));
                                   return hand_over(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
                               }
                               hand_over(S_OK, std::move(browser));
                           });
    // Means only that the start was asked for. Whether the engine really runs is told by the
    // result passed to the handler.
    return S_OK;
}
