// The stand-in runtime's environment, controller, web view and settings, and the library's export that
// the host calls to create the environment.

#include "page_events.hpp"
#include "runtime.hpp"
#include "web_resource.hpp"

#include <array>
#include <cwctype>
#include <vector>

namespace kovel::standin {
namespace {

std::string class_of(HWND window) {
    wchar_t name[256] = L"";
    ::GetClassNameW(window, name, 256);
    return utf8(name);
}

// A filter's address pattern, in which '*' stands for any text, as the runtime reads it.
bool wildcard_match(std::wstring_view pattern, std::wstring_view text) {
    size_t p = 0, t = 0, star = std::wstring_view::npos, star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && std::towlower(pattern[p]) == std::towlower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::wstring_view::npos) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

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

struct Settings : Object<Settings, ICoreWebView2Settings5> {
    static constexpr const IID* interfaces[] = {&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2,
                                                &IID_ICoreWebView2Settings3, &IID_ICoreWebView2Settings4,
                                                &IID_ICoreWebView2Settings5};
    static const Table table;
    std::array<BOOL, kFlags> flags{TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE}; // the runtime's defaults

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
    kEvents
};
constexpr const char* kEventNames[kEvents] = {
    "WebResourceRequested", "WebMessageReceived",   "NavigationStarting",
    "NavigationCompleted",  "NewWindowRequested",   "ProcessFailed",
    "PermissionRequested",  "DocumentTitleChanged", "DownloadStarting"};

// One object answers for ICoreWebView2 up to ICoreWebView2_4, whose table starts with theirs.
struct WebView : Object<WebView, ICoreWebView2_4> {
    static constexpr const IID* interfaces[] = {&IID_ICoreWebView2, &IID_ICoreWebView2_2,
                                                &IID_ICoreWebView2_3, &IID_ICoreWebView2_4};
    static const Table table;

    struct Filter {
        std::wstring uri;
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    };
    struct Subscription {
        INT64 token;
        Ref<IUnknown> handler;
    };

    explicit WebView(HWND parent_window) : parent(parent_window) {}

    HWND parent;
    Ref<ICoreWebView2Settings5> settings = Ref<ICoreWebView2Settings5>::adopt((new Settings)->get());
    std::wstring source = L"about:blank";
    std::vector<Filter> filters;
    std::array<std::vector<Subscription>, kEvents> subscriptions;
    INT64 next_token = 1;
    int scripts_added = 0;
    UINT64 navigations = 0;
    bool page_started = false;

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
        const auto listening = subscriptions[event];
        for (const auto& subscription : listening) {
            auto* handler = reinterpret_cast<Handler*>(subscription.handler.get());
            handler->lpVtbl->Invoke(handler, as<ICoreWebView2>(), args);
        }
    }

    // The runtime's order: NavigationStarting, then, unless the host cancelled, NavigationCompleted; each
    // later from the message loop. The scenario starts after the first navigation completes.
    void load(std::wstring uri) {
        source = uri;
        const UINT64 navigation = ++navigations;
        post([self = ref(), uri, navigation] {
            auto& view = *of(self.get());
            auto* starting = new NavigationStartingArgs;
            auto held = Ref<ICoreWebView2NavigationStartingEventArgs>::adopt(starting->get());
            starting->uri = uri;
            starting->navigation = navigation;
            view.raise<ICoreWebView2NavigationStartingEventHandler>(kNavigationStarting, starting->get());
            record(TranscriptLine("navigation-starting")
                       .with("uri", utf8(uri))
                       .with("cancelled", starting->cancelled ? 1 : 0));
            if (!starting->cancelled)
                post([self, navigation] {
                    of(self.get())->complete(navigation, TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
                });
        });
    }

    void complete(UINT64 navigation, BOOL success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
        auto* completed = new NavigationCompletedArgs;
        auto held = Ref<ICoreWebView2NavigationCompletedEventArgs>::adopt(completed->get());
        completed->navigation = navigation;
        completed->success = success;
        completed->status = status;
        raise<ICoreWebView2NavigationCompletedEventHandler>(kNavigationCompleted, completed->get());
        if (success && !page_started) {
            page_started = true;
            start_scenario(
                [self = ref()](const TranscriptLine& step) { return of(self.get())->perform(step); });
        }
    }

    bool filtered(const TranscriptLine& step) const {
        const std::wstring uri = utf16(step.value("uri"));
        const auto context = requested_context(step);
        for (const auto& filter : filters)
            if ((filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.context == context) &&
                wildcard_match(filter.uri, uri))
                return true;
        return false;
    }

    bool perform(const TranscriptLine& step) {
        if (step.event == "request") {
            // As in the runtime, only the addresses that a filter names reach the host.
            if (!filtered(step)) {
                record(TranscriptLine("unfiltered").with("uri", step.value("uri")));
                return true;
            }
            raise_resource_request(step, [this](ICoreWebView2WebResourceRequestedEventArgs* args) {
                raise<ICoreWebView2WebResourceRequestedEventHandler>(kWebResourceRequested, args);
            });
        } else if (step.event == "message") {
            auto* message = new WebMessageArgs;
            auto held = Ref<ICoreWebView2WebMessageReceivedEventArgs>::adopt(message->get());
            message->source = utf16(step.value("source"));
            message->text = utf16(step.value("text"));
            raise<ICoreWebView2WebMessageReceivedEventHandler>(kWebMessageReceived, message->get());
        } else if (step.event == "new-window") {
            auto* request = new NewWindowArgs;
            auto held = Ref<ICoreWebView2NewWindowRequestedEventArgs>::adopt(request->get());
            request->uri = utf16(step.value("uri"));
            request->user_initiated = step.number("user-initiated", 1) != 0;
            raise<ICoreWebView2NewWindowRequestedEventHandler>(kNewWindowRequested, request->get());
            record(TranscriptLine("new-window")
                       .with("uri", step.value("uri"))
                       .with("handled", request->handled ? 1 : 0));
        } else if (step.event == "process-failed") {
            auto* failure = new ProcessFailedArgs;
            auto held = Ref<ICoreWebView2ProcessFailedEventArgs>::adopt(failure->get());
            failure->kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(
                step.number("kind", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED));
            raise<ICoreWebView2ProcessFailedEventHandler>(kProcessFailed, failure->get());
        } else if (step.event == "navigation-failed") {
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

const WebView::Table WebView::table = filled([](Table& table) {
    table.get_Settings = [](auto* self, ICoreWebView2Settings** settings) -> HRESULT {
        *settings = reinterpret_cast<ICoreWebView2Settings*>(of(self)->settings.share());
        return S_OK;
    };
    table.get_Source = [](auto* self, LPWSTR* uri) -> HRESULT {
        *uri = co_text(of(self)->source);
        return S_OK;
    };
    table.Navigate = [](auto* self, LPCWSTR uri) -> HRESULT {
        record(TranscriptLine("navigate").with("uri", utf8(uri)));
        of(self)->load(uri ? uri : L"");
        return S_OK;
    };
    // The stand-in shows no page for a text; nothing follows but the line.
    table.NavigateToString = [](auto*, LPCWSTR html) -> HRESULT {
        record(TranscriptLine("navigate-to-string").with("text", utf8(html)));
        return S_OK;
    };
    table.Reload = [](auto* self) -> HRESULT {
        record(TranscriptLine("reload"));
        of(self)->load(of(self)->source);
        return S_OK;
    };
    table.ExecuteScript = [](auto*, LPCWSTR script,
                             ICoreWebView2ExecuteScriptCompletedHandler* handler) -> HRESULT {
        record(TranscriptLine("execute-script").with("text", utf8(script)));
        if (handler)
            post([handler = Ref(handler)] { handler->lpVtbl->Invoke(handler.get(), S_OK, L"null"); });
        return S_OK;
    };
    table.AddScriptToExecuteOnDocumentCreated =
        [](auto* self, LPCWSTR script,
           ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) -> HRESULT {
        const int index = of(self)->scripts_added++;
        const std::string text = utf8(script);
        record(TranscriptLine("script")
                   .with("index", index)
                   .with("length", static_cast<std::int64_t>(text.size()))
                   .with("text", text));
        if (handler)
            post([handler = Ref(handler), id = std::to_wstring(index)] {
                handler->lpVtbl->Invoke(handler.get(), S_OK, id.c_str());
            });
        return S_OK;
    };
    table.AddWebResourceRequestedFilter = [](auto* self, LPCWSTR uri,
                                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
        record(TranscriptLine("filter").with("uri", utf8(uri)).with("context", context));
        of(self)->filters.push_back({uri ? uri : L"", context});
        return S_OK;
    };
    table.OpenDevToolsWindow = [](auto*) -> HRESULT {
        record(TranscriptLine("devtools"));
        return S_OK;
    };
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
});

struct Controller : Object<Controller, ICoreWebView2Controller> {
    static constexpr const IID* interfaces[] = {&IID_ICoreWebView2Controller};
    static const Table table;
    explicit Controller(HWND parent_window)
        : parent(parent_window), web_view(Ref<ICoreWebView2_4>::adopt((new WebView(parent_window))->get())) {}
    HWND parent;
    Ref<ICoreWebView2_4> web_view;
    RECT bounds{};
    BOOL visible = TRUE;
};

const Controller::Table Controller::table = filled([](Table& table) {
    table.get_CoreWebView2 = [](auto* self, ICoreWebView2** web_view) -> HRESULT {
        *web_view = reinterpret_cast<ICoreWebView2*>(of(self)->web_view.share());
        return S_OK;
    };
    table.put_Bounds = [](auto* self, RECT bounds) -> HRESULT {
        of(self)->bounds = bounds;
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
        of(self)->visible = visible;
        record(TranscriptLine("visible").with("value", visible ? 1 : 0));
        return S_OK;
    };
    table.get_IsVisible = [](auto* self, BOOL* visible) -> HRESULT {
        *visible = of(self)->visible;
        return S_OK;
    };
    table.MoveFocus = [](auto*, COREWEBVIEW2_MOVE_FOCUS_REASON reason) -> HRESULT {
        record(TranscriptLine("move-focus").with("reason", reason));
        return S_OK;
    };
    table.Close = [](auto*) -> HRESULT {
        record(TranscriptLine("close"));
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
        record(TranscriptLine("parent-window").with("class", class_of(parent)));
        return S_OK;
    };
});

struct Environment : Object<Environment, ICoreWebView2Environment> {
    static constexpr const IID* interfaces[] = {&IID_ICoreWebView2Environment};
    static const Table table;
};

const Environment::Table Environment::table = filled([](Table& table) {
    table.CreateCoreWebView2Controller =
        [](auto*, HWND parent,
           ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) -> HRESULT {
        if (!::IsWindow(parent))
            return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
        if (!handler)
            return E_POINTER;
        record(TranscriptLine("controller").with("parent-class", class_of(parent)));
        post([parent, handler = Ref(handler)] {
            auto controller = Ref<ICoreWebView2Controller>::adopt((new Controller(parent))->get());
            handler->lpVtbl->Invoke(handler.get(), S_OK, controller.get());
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
    if (FAILED(::CoGetApartmentType(&type, &qualifier)))
        return "none";
    return type == APTTYPE_STA || type == APTTYPE_MAINSTA ? "sta" : "mta";
}

// The environment options' texts, as the host gave them; empty when they cannot be read.
using OptionGetter = decltype(&ICoreWebView2EnvironmentOptionsVtbl::get_Language);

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
    start_on_this_thread();
    Ref<ICoreWebView2EnvironmentOptions> options;
    if (environment_options) {
        void* answered = nullptr;
        if (SUCCEEDED(environment_options->lpVtbl->QueryInterface(
                environment_options, IID_ICoreWebView2EnvironmentOptions, &answered)))
            options = Ref<ICoreWebView2EnvironmentOptions>::adopt(
                static_cast<ICoreWebView2EnvironmentOptions*>(answered));
    }
    BOOL single_sign_on = FALSE;
    if (options)
        options->lpVtbl->get_AllowSingleSignOnUsingOSPrimaryAccount(options.get(), &single_sign_on);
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
    post([handler = Ref(handler)] {
        auto environment = Ref<ICoreWebView2Environment>::adopt((new Environment)->get());
        handler->lpVtbl->Invoke(handler.get(), S_OK, environment.get());
    });
    return S_OK;
}
