/*
 * Runs a web view inside a child window and connects it to the program through the callbacks in
 * `events_`. Creation goes in steps: create() makes the child window, attach() requests a
 * controller, and on_controller() applies settings, registers the event handlers, adds the page
 * scripts one after another and then loads the start page. Until the controller arrives, and again
 * after close(), calls that need the web view do nothing or use a fallback. Callbacks that need
 * the host reach it through a weak pointer to `alive_`, which the destructor sets to null, so a
 * late one finds no host.
 */
#include "shell/win32/web_view_host.hpp"

#include "common/url.hpp"
#include "platform/error.hpp"
#include "platform/folders.hpp"
#include "platform/win32/strings.hpp"
#include "shell/browsing/downloads.hpp"
#include "shell/browsing/failure_page.hpp"
#include "shell/browsing/navigation.hpp"
#include "shell/win32/web_resource.hpp"

#include <algorithm>
#include <cstdio>
#include <shellapi.h>

namespace kovel::shell::win32 {

using platform::win32::to_utf16;
using platform::win32::to_utf8;

namespace {

// The origin of an address, for messages: a failed address may carry a secret in its path or query.
std::string origin_of(const std::string& uri) {
    auto url = Url::parse(uri);
    // An address that does not parse is not repeated in the message either.
    return url ? url->origin() : "the page";
}

// Also tells real pages from the program's own failure page, whose address is not http or https.
// The program's own hosts are served over http, so they count as web addresses here.
bool is_web_address(const std::string& uri) {
    auto url = Url::parse(uri);
    return url && (url->scheme() == "http" || url->scheme() == "https");
}

// Hands a web or mail address to the user's default program for it.
void open_outside(const std::string& uri) {
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", to_utf16(uri).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW returns a number dressed as a handle: above 32 means success, and anything up
    // to 32 is an error code, which the message shows.
    if (result <= 32)
        std::fprintf(stderr, "Kovel Connect: cannot open %s outside the program (code %lld)\n",
                     origin_of(uri).c_str(), static_cast<long long>(result));
}

// The web view's reason for a failed navigation, in words for the failure page's small print.
std::string describe(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
        return "The server's certificate is for another name.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
        return "The server's certificate has expired.";
    // These three share one sentence, as the difference would not help the user;
    // is_certificate_failure() lists the same statuses one by one.
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
        return "The server's certificate was not accepted.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
        return "The server cannot be reached.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
        return "The server did not answer in time.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
        return "The server's answer could not be read.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
        return "The connection was broken off.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
        return "The computer is not connected to a network.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
        return "The connection was refused.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
        return "The server's name was not found.";
    case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED:
        return "The server sent the page elsewhere, and that failed.";
    // The remaining statuses get a general sentence, so the text is not empty. show_failure_page()
    // relies on that: it takes an empty detail to mean a crashed page.
    default:
        return "The page could not be loaded.";
    }
}

// Decides whether the failure page speaks of an insecure connection or of an unreachable server.
// The five statuses are those for which describe() blames the certificate, so the two lists have
// to change together.
bool is_certificate_failure(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
        return true;
    default:
        return false;
    }
}

// What a page asks to use, as the question to the user names it.
const char* describe(COREWEBVIEW2_PERMISSION_KIND kind) {
    // Each phrase has to fit the middle of the question that handle_permissions() builds: "… asks
    // to use your camera. Allow it?"
    switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
        return "your microphone";
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
        return "your camera";
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION:
        return "your location";
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
        return "notifications";
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
        return "what you copied (the clipboard)";
    case COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS:
        return "your device's sensors";
    default:
        return "a device or a place on this computer";
    }
}

std::filesystem::path download_folder() {
    // The folder the system names comes first, since the user may have moved it. Without one, a
    // profile of "C:\Users\me" gives "C:\Users\me\Downloads".
    if (auto folder = platform::user_folder(platform::UserFolder::Download))
        return *folder;
    wchar_t profile[MAX_PATH] = {};
    ::GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
    return std::filesystem::path(profile) / L"Downloads";
}

} // namespace

// Reloads after the page's process ended, within the budget; then the failure page.
struct WebViewHost::Recovery {
    // One budget serves the host for its whole life, so repeated failures draw on the same
    // allowance and do not each start afresh.
    browsing::ReloadBudget reloads;
};

// Has to run on the UI thread: the thread id noted here is what later callbacks compare with to
// decide whether they may touch the web view's objects. `alive_` holds a pointer to this object
// for the handlers to look at.
WebViewHost::WebViewHost(HWND parent, WebViewSetup setup, WebViewEvents events)
    : parent_(parent), setup_(std::move(setup)), events_(std::move(events)),
      ui_thread_(::GetCurrentThreadId()), recovery_(std::make_unique<Recovery>()),
      alive_(std::make_shared<WebViewHost*>(this)) {}

// The order matters. The pointer in `alive_` goes first, so that a callback arriving during the
// teardown finds no host. A weak pointer alone would not do, as a callback that has already locked
// it keeps the shared pointer alive. The window's link to the host is cut before DestroyWindow,
// because that call sends messages to procedure() while the host is half gone.
WebViewHost::~WebViewHost() {
    *alive_ = nullptr;
    // The controller is closed while the child window that holds it still exists.
    close();
    if (child_) {
        ::SetWindowLongPtrW(child_, GWLP_USERDATA, 0);
        ::DestroyWindow(child_);
    }
}

Result<std::unique_ptr<WebViewHost>> WebViewHost::create(HWND parent, const std::wstring& child_class,
                                                         WebViewSetup setup, WebViewEvents events) {
    std::unique_ptr<WebViewHost> host(new WebViewHost(parent, std::move(setup), std::move(events)));
    RECT area{};
    ::GetClientRect(parent, &area);
    // The window class must use procedure() as its window procedure. The host goes along as the
    // creation parameter, which is how procedure() learns whom the window belongs to.
    host->child_ = ::CreateWindowExW(0, child_class.c_str(), L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                                     0, area.right - area.left, area.bottom - area.top, parent, nullptr,
                                     ::GetModuleHandleW(nullptr), host.get());
    // The system's error is read before the return destroys the host. With no child window, the
    // destructor has only the empty controller to pass over.
    if (!host->child_)
        return platform::last_os_error("could not create the web view's window");
    return host;
}

LRESULT CALLBACK WebViewHost::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_NCCREATE carries the creation parameter, so the host is stored here for the messages that
    // follow. Messages that come earlier find null and get the default handling.
    if (message == WM_NCCREATE)
        ::SetWindowLongPtrW(
            window, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
    auto* self = reinterpret_cast<WebViewHost*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // A size change before the controller exists is not lost: on_controller() reads the window's
    // size for itself.
    if (self && message == WM_SIZE && self->controller_) {
        RECT bounds{};
        ::GetClientRect(window, &bounds);
        self->controller_->put_Bounds(bounds);
        return 0;
    }
    // WM_NCCREATE ends up here too; its default result lets the creation of the window go on.
    return ::DefWindowProcW(window, message, wparam, lparam);
}

void WebViewHost::attach(const ComPtr<ICoreWebView2Environment>& environment) {
    // Kept because answers to the program's own hosts are made as objects of this environment.
    environment_ = environment;
    std::weak_ptr<WebViewHost*> alive = alive_;
    // The call only starts the work; the controller comes later through the handler, by which time
    // the host may have been destroyed.
    const HRESULT result = environment->CreateCoreWebView2Controller(
        child_,
        Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::make(
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            [alive](HRESULT created, ICoreWebView2Controller* controller) {
                auto self = alive.lock();
                if (!self || !*self)
                    return S_OK;
                // A failure is reported and goes no further: `controller_` stays null, and the
                // methods that test it do nothing. On success the ComPtr adds a reference of its
                // own, since the argument is lent just for the duration of the call.
                if (FAILED(created) || !controller) {
                    std::fprintf(stderr, "Kovel Connect: the web view could not be made: %s\n",
                                 platform::os_error(static_cast<std::uint32_t>(created)).message.c_str());
                    return S_OK;
                }
                (*self)->on_controller(ComPtr<ICoreWebView2Controller>(controller));
                return S_OK;
            })
            .Get());
    // A request refused at once is reported here, because its handler will not be called.
    if (FAILED(result))
        std::fprintf(stderr, "Kovel Connect: the web view could not be made: %s\n",
                     platform::os_error(static_cast<std::uint32_t>(result)).message.c_str());
}

// Catches up with what happened while there was no web view (size, visibility, focus), and sets up
// each handler before the first page is loaded, so that no event of that page is missed.
void WebViewHost::on_controller(ComPtr<ICoreWebView2Controller> controller) {
    controller_ = std::move(controller);
    if (FAILED(controller_->get_CoreWebView2(web_view_.ReleaseAndGetAddressOf())) || !web_view_) {
        std::fprintf(stderr, "Kovel Connect: the web view could not be made: it has no page\n");
        return;
    }
    RECT bounds{};
    ::GetClientRect(child_, &bounds);
    controller_->put_Bounds(bounds);
    // set_visible() may have been called before there was a controller; it left its wish in
    // `visible_`.
    controller_->put_IsVisible(visible_ ? TRUE : FALSE);
    apply_settings();
    handle_own_hosts();
    handle_messages();
    handle_navigation();
    handle_new_windows();
    handle_process_failures();
    handle_permissions();
    handle_downloads();
    // The parent got the focus while there was nothing to pass it to. This comes after
    // handle_navigation(), so the web view's focus event finds its handler registered.
    if (::GetFocus() == parent_)
        take_focus();
    add_scripts_then_navigate(0);
}

// The basic settings are on the first interface and newer ones on later interfaces. A runtime that
// lacks one of those yields null from query(), and that setting is skipped while the others still
// apply.
void WebViewHost::apply_settings() {
    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(web_view_->get_Settings(settings.ReleaseAndGetAddressOf())) || !settings)
        return;
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(setup_.zoom_hotkeys ? TRUE : FALSE);
    settings->put_IsScriptEnabled(setup_.javascript_disabled ? FALSE : TRUE);
    // Without a configured value the web view keeps its own default for the developer tools.
    if (setup_.devtools)
        settings->put_AreDevToolsEnabled(*setup_.devtools ? TRUE : FALSE);
    // Pinch zoom follows the same switch as the zoom keys, so zooming is on or off as a whole.
    if (auto pinch = query<ICoreWebView2Settings5>(settings, IID_ICoreWebView2Settings5))
        pinch->put_IsPinchZoomEnabled(setup_.zoom_hotkeys ? TRUE : FALSE);
    if (setup_.user_agent)
        if (auto agent = query<ICoreWebView2Settings2>(settings, IID_ICoreWebView2Settings2))
            agent->put_UserAgent(to_utf16(*setup_.user_agent).c_str());
}

// Requests to the program's own hosts are answered by its scheme handlers, never by the network. The
// answer may come later from a worker: the request is held open with a deferral until then, and finished
// on the UI thread, which the web view's objects belong to.
void WebViewHost::handle_own_hosts() {
    for (const auto& host : setup_.own_hosts)
        web_view_->AddWebResourceRequestedFilter(to_utf16("http://" + host + "/*").c_str(),
                                                 COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    std::weak_ptr<WebViewHost*> alive = alive_;
    // The token is an output the call requires. The registrations are not removed one by one, so
    // here and in the other handler methods its value is not used.
    EventRegistrationToken token{};
    web_view_->add_WebResourceRequested(
        Handler<ICoreWebView2WebResourceRequestedEventHandler>::make(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [alive](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* arguments) {
                auto self = alive.lock();
                ComPtr<ICoreWebView2WebResourceRequest> request;
                if (!self || !*self || FAILED(arguments->get_Request(request.ReleaseAndGetAddressOf())) ||
                    !request)
                    return S_OK;
                WebViewHost& host = **self;
                // The request is copied on the UI thread right away, so whoever answers it needs
                // none of the web view's objects.
                HttpRequest read = read_web_resource_request(request.Get());
                auto url = Url::parse(read.uri);
                if (!url)
                    return S_OK;
                // The deferral keeps the request open after this handler returns, until Complete
                // is called on it.
                ComPtr<ICoreWebView2Deferral> deferral;
                if (FAILED(arguments->GetDeferral(deferral.ReleaseAndGetAddressOf())) || !deferral)
                    return S_OK;
                // What the answer needs, let go of on the UI thread whichever thread drops the responder.
                struct Pending {
                    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> arguments;
                    ComPtr<ICoreWebView2Deferral> deferral;
                    ComPtr<ICoreWebView2Environment> environment;
                };
                // The thread id and the post function are copied out of the host, because the
                // answer may come after the host has been destroyed.
                const DWORD ui_thread = host.ui_thread_;
                auto post = host.events_.post;
                // The responder can be copied, and its last copy may be dropped on a worker. The
                // deleter therefore looks at the thread it runs on and, when that is not the UI
                // thread, posts the deletion there, since the COM references are released with it.
                std::shared_ptr<Pending> pending(
                    new Pending{ComPtr<ICoreWebView2WebResourceRequestedEventArgs>(arguments),
                                std::move(deferral), host.environment_},
                    [ui_thread, post](Pending* held) {
                        if (::GetCurrentThreadId() == ui_thread)
                            delete held;
                        else
                            post([held] { delete held; });
                    });
                // Uses just what `pending` holds and not the host, so it works after the host is
                // gone too.
                auto finish = [pending](const HttpResponse& response) {
                    auto answer = make_web_resource_response(pending->environment.Get(), response);
                    if (answer)
                        pending->arguments->put_Response(answer->Get());
                    else
                        std::fprintf(stderr, "Kovel Connect: %s\n", answer.error().message.c_str());
                    // Completed even when no answer could be made; otherwise the page would wait
                    // for this request without end.
                    pending->deferral->Complete();
                };
                // The response comes by value, so that it can be moved into the posted task and
                // outlive the worker's call. An answer given on the UI thread is finished at once,
                // without a turn through the queue.
                host.events_.on_request(url->host(), read, [finish, ui_thread, post](HttpResponse response) {
                    if (::GetCurrentThreadId() == ui_thread)
                        return finish(response);
                    post([finish, response = std::move(response)] { finish(response); });
                });
                return S_OK;
            })
            .Get(),
        &token);
}

// Passes text messages from page script to `events_.on_message`, together with the address of the
// document that sent them.
void WebViewHost::handle_messages() {
    std::weak_ptr<WebViewHost*> alive = alive_;
    EventRegistrationToken token{};
    web_view_->add_WebMessageReceived(
        Handler<ICoreWebView2WebMessageReceivedEventHandler>::make(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [alive](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* arguments) {
                auto self = alive.lock();
                LPWSTR source = nullptr, text = nullptr;
                if (!self || !*self || FAILED(arguments->get_Source(&source)))
                    return S_OK;
                // The address of the top-level document that posted, as the web view knows it, not as the
                // page says. The channel is in every document here, but only the service's documents have
                // the bridge; the others are not heard, as where the channel is theirs alone. A message
                // that is not text is not one of the bridge's.
                std::string document_url = take_string(source);
                // The sender is checked first, so the text of a foreign document is not even
                // fetched.
                if (!(*self)->is_service_document(document_url) ||
                    FAILED(arguments->TryGetWebMessageAsString(&text)) || !text)
                    return S_OK;
                (*self)->events_.on_message(document_url, take_string(text));
                return S_OK;
            })
            .Get(),
        &token);
}

// An address that does not parse matches nothing, and with no service origins configured no
// document qualifies.
bool WebViewHost::is_service_document(const std::string& document_url) const {
    auto url = Url::parse(document_url);
    return url && std::any_of(setup_.service_origins.begin(), setup_.service_origins.end(),
                              [&](const bridge::DocumentOrigin& origin) { return origin.matches(*url); });
}

// Three members carry state between these events. `navigating_to_` is the address last let
// through, which the completion event needs for its report. `failed_address_` is set while the
// failure page stands in for a page, and a new web address clears it. `failure_page_coming_` marks
// the one navigation that the program starts itself to show that page.
void WebViewHost::handle_navigation() {
    std::weak_ptr<WebViewHost*> alive = alive_;
    EventRegistrationToken token{};
    web_view_->add_NavigationStarting(
        Handler<ICoreWebView2NavigationStartingEventHandler>::make(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [alive](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* arguments) {
                auto self = alive.lock();
                LPWSTR uri = nullptr;
                if (!self || !*self || FAILED(arguments->get_Uri(&uri)))
                    return S_OK;
                std::string address = take_string(uri);
                WebViewHost& host = **self;
                // A reload of the failure page (F5, Ctrl+R) tries the failed address again, as its button
                // does; the page itself is a text of the program's, whose own showing passes.
                if (!host.failed_address_.empty() && !is_web_address(address)) {
                    // The flag is used up by the first pass, so showing the failure page goes
                    // through and a later reload of it does not. Returning here also leaves
                    // `navigating_to_` at the failed address.
                    if (std::exchange(host.failure_page_coming_, false))
                        return S_OK;
                    // The reload is cancelled, and the new navigation is posted so that it does
                    // not begin inside the event of the one being cancelled. The address is copied
                    // into the task, as the member may change before it runs.
                    arguments->put_Cancel(TRUE);
                    host.events_.post([alive, retry = host.failed_address_] {
                        if (auto again = alive.lock(); again && *again && (*again)->web_view_)
                            (*again)->web_view_->Navigate(to_utf16(retry).c_str());
                    });
                    return S_OK;
                }
                // A real page is on its way, so non-web addresses are no longer taken for a reload
                // of the failure page.
                if (is_web_address(address))
                    host.failed_address_.clear();
                // The window can show no mail link; the mail program can.
                BOOL by_user = FALSE;
                // The navigation is cancelled in any case, but the mail program opens just for a
                // user's own action. `by_user` starts as FALSE, so a failed query counts as
                // script.
                if (browsing::is_mail_address(address)) {
                    arguments->put_Cancel(TRUE);
                    if (SUCCEEDED(arguments->get_IsUserInitiated(&by_user)) && by_user)
                        open_outside(address);
                    return S_OK;
                }
                (*self)->navigating_to_ = std::move(address);
                return S_OK;
            })
            .Get(),
        &token);
    // Reports each new document once its content begins to load, which is later than the start of
    // the navigation; a cancelled navigation does not get this far.
    web_view_->add_ContentLoading(Handler<ICoreWebView2ContentLoadingEventHandler>::make(
                                      IID_ICoreWebView2ContentLoadingEventHandler,
                                      [alive](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                                          auto self = alive.lock();
                                          if (self && *self) {
                                              WindowEvent event = window_event::NewDocument{};
                                              (*self)->events_.on_window_event(event);
                                          }
                                          return S_OK;
                                      })
                                      .Get(),
                                  &token);
    // A navigation of the window that found no server shows the program's own page; nothing is retried
    // by itself: the page's button, F5 or Ctrl+R try again.
    web_view_->add_NavigationCompleted(
        Handler<ICoreWebView2NavigationCompletedEventHandler>::make(
            IID_ICoreWebView2NavigationCompletedEventHandler,
            [alive](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* arguments) {
                auto self = alive.lock();
                BOOL success = TRUE;
                COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
                // Success needs no action. A cancelled navigation is reported as unsuccessful too,
                // and the handler above cancels mail links and reloads of the failure page;
                // without the last test those would bring up the failure page.
                if (!self || !*self || FAILED(arguments->get_IsSuccess(&success)) || success ||
                    FAILED(arguments->get_WebErrorStatus(&status)) ||
                    status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED)
                    return S_OK;
                WebViewHost& host = **self;
                host.show_failure_page(static_cast<int>(is_certificate_failure(status)
                                                            ? browsing::LoadFailure::Insecure
                                                            : browsing::LoadFailure::Unreachable),
                                       host.navigating_to_, describe(status));
                return S_OK;
            })
            .Get(),
        &token);
    // The window's own focus events do not come while the web view's window has the focus.
    auto focus_handler = [alive](bool focused) {
        // Makes a separate handler for each direction, with the direction fixed inside it. The web
        // view takes its own reference on registration, so the temporary pointer may go right
        // after the call.
        return Handler<ICoreWebView2FocusChangedEventHandler>::make(
            IID_ICoreWebView2FocusChangedEventHandler, [alive, focused](ICoreWebView2Controller*, IUnknown*) {
                auto self = alive.lock();
                if (self && *self) {
                    WindowEvent event = window_event::Focused{focused};
                    (*self)->events_.on_window_event(event);
                }
                return S_OK;
            });
    };
    // Focus events belong to the controller and not to the page, unlike the other events
    // registered here.
    controller_->add_GotFocus(focus_handler(true).Get(), &token);
    controller_->add_LostFocus(focus_handler(false).Get(), &token);
}

// `failure` is a browsing::LoadFailure passed as a number and turned back below. An empty `detail`
// stands for a page whose process keeps ending.
void WebViewHost::show_failure_page(int failure, const std::string& address, const std::string& detail) {
    // A failed document without a web address has nothing that the button could load again, so the
    // window is left as it is.
    if (!is_web_address(address))
        return;
    std::fprintf(stderr, "Kovel Connect: cannot show %s: %s\n", origin_of(address).c_str(),
                 detail.empty() ? "the page's process keeps ending" : detail.c_str());
    // A document of its own, outside the failed origin, so it gets no bridge; its button loads the
    // address again.
    std::string html = browsing::failure_page_html({static_cast<browsing::LoadFailure>(failure), address,
                                                    detail, setup_.product_name, setup_.symbol_svg});
    // Both members are set before the navigation begins, because the starting event reads them to
    // tell this showing from a reload.
    failed_address_ = address;
    failure_page_coming_ = true;
    web_view_->NavigateToString(to_utf16(html).c_str());
}

// `window.open` and `target="_blank"` ask for a web view of their own; none is made. Web and mail
// addresses go to the user's default programs; nothing else leaves the program.
void WebViewHost::handle_new_windows() {
    EventRegistrationToken token{};
    web_view_->add_NewWindowRequested(
        Handler<ICoreWebView2NewWindowRequestedEventHandler>::make(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* arguments) {
                // Said first, so that the web view opens no window of its own even when the
                // address cannot be read.
                arguments->put_Handled(TRUE);
                LPWSTR uri = nullptr;
                if (SUCCEEDED(arguments->get_Uri(&uri)))
                    if (std::string address = take_string(uri); browsing::opens_outside(address))
                        open_outside(address);
                return S_OK;
            })
            .Get(),
        &token);
}

// When the process that draws the page crashes or hangs, the page is loaded again as long as the
// reload budget allows; after that the failure page takes its place, so a page that crashes on
// loading does not go round for ever.
void WebViewHost::handle_process_failures() {
    std::weak_ptr<WebViewHost*> alive = alive_;
    EventRegistrationToken token{};
    web_view_->add_ProcessFailed(
        Handler<ICoreWebView2ProcessFailedEventHandler>::make(
            IID_ICoreWebView2ProcessFailedEventHandler,
            [alive](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* arguments) {
                auto self = alive.lock();
                COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                if (!self || !*self || FAILED(arguments->get_ProcessFailedKind(&kind)))
                    return S_OK;
                WebViewHost& host = **self;
                if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
                    // The web view is gone with its browser process; the window cannot get it back.
                    std::fprintf(stderr, "Kovel Connect: the web view's browser process ended\n");
                    return S_OK;
                }
                // Failures of other helper processes, such as the one for graphics, do not end the
                // page and are left to the web view.
                if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
                    kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE)
                    return S_OK;
                const char* why = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED
                                      ? "crashed"
                                      : "stopped answering";
                // Read before anything else is loaded, while the web view still names the page
                // that failed.
                const std::string address = host.url();
                // The budget is given the present time, so it can weigh how the failures are
                // spread.
                if (host.recovery_->reloads.spend(browsing::ReloadBudget::Clock::now())) {
                    std::fprintf(stderr, "Kovel Connect: the page's process %s; loading %s again\n", why,
                                 origin_of(address).c_str());
                    host.web_view_->Reload();
                    return S_OK;
                }
                std::fprintf(stderr,
                             "Kovel Connect: the page's process %s again; not loading it again by itself\n",
                             why);
                // The empty detail makes the log say that the process keeps ending, as there is no
                // network status to describe.
                host.show_failure_page(static_cast<int>(browsing::LoadFailure::Crashed), address, "");
                return S_OK;
            })
            .Get(),
        &token);
}

// Devices and places only for the service's own pages over https, and only when the user says yes.
void WebViewHost::handle_permissions() {
    std::weak_ptr<WebViewHost*> alive = alive_;
    EventRegistrationToken token{};
    web_view_->add_PermissionRequested(
        Handler<ICoreWebView2PermissionRequestedEventHandler>::make(
            IID_ICoreWebView2PermissionRequestedEventHandler,
            [alive](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* arguments) {
                auto self = alive.lock();
                LPWSTR uri = nullptr;
                COREWEBVIEW2_PERMISSION_KIND kind{};
                if (!self || !*self || FAILED(arguments->get_Uri(&uri)) ||
                    FAILED(arguments->get_PermissionKind(&kind)))
                    return S_OK;
                WebViewHost& host = **self;
                const std::string address = take_string(uri);
                // A refusal is given inside the event, without asking the user and without a
                // deferral.
                if (browsing::permission_answer(address, host.setup_.service_origins) ==
                    browsing::PermissionAnswer::Refuse) {
                    arguments->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
                    return S_OK;
                }
                // The question is asked after the event, so that the web view is not held inside it.
                ComPtr<ICoreWebView2Deferral> deferral;
                if (FAILED(arguments->GetDeferral(deferral.ReleaseAndGetAddressOf())) || !deferral)
                    return S_OK;
                // The arguments are lent for the duration of the event; this reference keeps them
                // until the user has answered.
                auto held = ComPtr<ICoreWebView2PermissionRequestedEventArgs>(arguments);
                host.events_.post([alive, held, deferral, address, kind] {
                    auto self_now = alive.lock();
                    // Refusal is the starting point: it stands when the host has gone before the
                    // question could be asked, and any result of the box other than Yes leads to
                    // it as well.
                    bool allowed = false;
                    if (self_now && *self_now) {
                        WebViewHost& asking = **self_now;
                        const std::wstring question =
                            to_utf16(origin_of(address) + " asks to use " + describe(kind) + ". Allow it?");
                        allowed = ::MessageBoxW(asking.parent_, question.c_str(),
                                                to_utf16(asking.setup_.product_name).c_str(),
                                                MB_YESNO | MB_ICONQUESTION) == IDYES;
                    }
                    // The message box runs a message loop, in which the window may be closed and
                    // the host destroyed. From here on the task uses just what it captured.
                    held->put_State(allowed ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                            : COREWEBVIEW2_PERMISSION_STATE_DENY);
                    // Reached with or without a host, so the page's request does not stay open.
                    deferral->Complete();
                });
                return S_OK;
            })
            .Get(),
        &token);
}

// Downloads go to the user's Downloads folder under a safe name that replaces no file, and the user hears
// when one is done.
void WebViewHost::handle_downloads() {
    // A runtime without this interface keeps its own way of handling downloads.
    auto downloads = query<ICoreWebView2_4>(web_view_, IID_ICoreWebView2_4);
    if (!downloads)
        return;
    // The handlers below capture this function and not the host, so they need no check that the
    // host still exists.
    auto notify = events_.notify_user;
    EventRegistrationToken token{};
    downloads->add_DownloadStarting(
        Handler<ICoreWebView2DownloadStartingEventHandler>::make(
            IID_ICoreWebView2DownloadStartingEventHandler,
            [notify](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* arguments) {
                LPWSTR suggested = nullptr;
                std::string name = "download";
                // Just the last part of the proposed path is used: "C:\Temp\report.pdf" gives
                // "report.pdf". The folder is chosen below, and "download" stands in when no path
                // is given.
                if (SUCCEEDED(arguments->get_ResultFilePath(&suggested)))
                    name =
                        to_utf8(std::filesystem::path(to_utf16(take_string(suggested))).filename().wstring());
                const auto folder = download_folder();
                // An error in making the folder is not looked at here; a file that cannot be
                // reserved there cancels the download below and tells the user why.
                std::error_code ignored;
                std::filesystem::create_directories(folder, ignored);
                auto file = browsing::reserve_download_file(folder, browsing::safe_download_name(name));
                if (!file) {
                    arguments->put_Cancel(TRUE);
                    if (notify)
                        notify("Download failed", file.error().message);
                    return S_OK;
                }
                // The empty file held the name while it was chosen; the web view writes the download there.
                std::filesystem::remove(*file, ignored);
                arguments->put_ResultFilePath(file->c_str());
                // Keeps the web view from showing its own download window; the messages to the
                // user take its place.
                arguments->put_Handled(TRUE);
                ComPtr<ICoreWebView2DownloadOperation> operation;
                // Without a way to tell the user, or without the operation to watch, the download
                // still goes ahead, but silently.
                if (!notify || FAILED(arguments->get_DownloadOperation(operation.ReleaseAndGetAddressOf())) ||
                    !operation)
                    return S_OK;
                EventRegistrationToken state_token{};
                // The names are turned into text now, because the state handler runs long after
                // these locals are gone.
                const std::string shown_name = to_utf8(file->filename().wstring());
                const std::string shown_folder = to_utf8(folder.wstring());
                operation->add_StateChanged(
                    Handler<ICoreWebView2StateChangedEventHandler>::make(
                        IID_ICoreWebView2StateChangedEventHandler,
                        [notify, shown_name, shown_folder](ICoreWebView2DownloadOperation* changed,
                                                           IUnknown*) {
                            COREWEBVIEW2_DOWNLOAD_STATE state{};
                            if (FAILED(changed->get_State(&state)))
                                return S_OK;
                            // A download still in progress says nothing; just the two ways it can
                            // end are told.
                            if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED)
                                notify("Download finished", shown_name + " is in " + shown_folder);
                            else if (state == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED)
                                notify("Download failed", shown_name + " could not be saved");
                            return S_OK;
                        })
                        .Get(),
                    &state_token);
                return S_OK;
            })
            .Get(),
        &token);
}

// The scripts must be in place before the first document starts, so the start page is loaded once the
// web view has taken the last of them.
void WebViewHost::add_scripts_then_navigate(std::size_t next) {
    if (next == setup_.scripts.size()) {
        web_view_->Navigate(to_utf16(setup_.start_url).c_str());
        return;
    }
    std::weak_ptr<WebViewHost*> alive = alive_;
    const HRESULT result = web_view_->AddScriptToExecuteOnDocumentCreated(
        to_utf16(setup_.scripts[next]).c_str(),
        Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::make(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            [alive, next](HRESULT added, LPCWSTR) {
                auto self = alive.lock();
                if (!self || !*self)
                    return S_OK;
                // A refused script is reported and passed over, so it does not keep the page from
                // loading.
                if (FAILED(added))
                    std::fprintf(stderr, "Kovel Connect: the web view refused a page script: %s\n",
                                 platform::os_error(static_cast<std::uint32_t>(added)).message.c_str());
                (*self)->add_scripts_then_navigate(next + 1);
                return S_OK;
            })
            .Get());
    // When the call itself fails its handler does not run, so the next step is taken here. Without
    // this the start page would not be loaded.
    if (FAILED(result)) {
        std::fprintf(stderr, "Kovel Connect: the web view refused a page script: %s\n",
                     platform::os_error(static_cast<std::uint32_t>(result)).message.c_str());
        add_scripts_then_navigate(next + 1);
    }
}

void WebViewHost::fill_parent() {
    // There is nothing to resize when the child window could not be made.
    if (!child_)
        return;
    RECT area{};
    ::GetClientRect(parent_, &area);
    // The child's own size change passes the new bounds on to the web view.
    ::MoveWindow(child_, 0, 0, area.right - area.left, area.bottom - area.top, TRUE);
}

void WebViewHost::set_visible(bool visible) {
    // Remembered even without a controller, so that on_controller() can apply it later.
    visible_ = visible;
    if (controller_)
        controller_->put_IsVisible(visible ? TRUE : FALSE);
}

void WebViewHost::take_focus() {
    // Without a controller the request is dropped; on_controller() looks at the parent's focus for
    // itself.
    if (controller_)
        controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

// When the top-level window moves, the child keeps its place inside the parent and gets no size
// change, so the web view has to be told; it places some of its pop-up parts by screen position.
void WebViewHost::parent_moved() {
    if (controller_)
        controller_->NotifyParentWindowPositionChanged();
}

// May be called more than once, as the destructor does after an earlier close(): the second time
// there is no controller left. Clearing both pointers is what turns later calls such as
// execute_script() into no-ops.
void WebViewHost::close() {
    if (controller_)
        controller_->Close();
    controller_ = nullptr;
    web_view_ = nullptr;
}

void WebViewHost::execute_script(const std::string& script) {
    // Script for a page that is not there yet, or no more, has nothing to run in.
    if (!web_view_)
        return;
    // The script's result is dropped; the handler just accepts the completion.
    web_view_->ExecuteScript(
        to_utf16(script).c_str(),
        Handler<ICoreWebView2ExecuteScriptCompletedHandler>::make(
            IID_ICoreWebView2ExecuteScriptCompletedHandler, [](HRESULT, LPCWSTR) { return S_OK; })
            .Get());
}

// Before the web view exists, after close(), or when it cannot name its page, the start address is
// the answer, so the caller gets the configured address and not an error.
std::string WebViewHost::url() const {
    LPWSTR source = nullptr;
    if (!web_view_ || FAILED(web_view_->get_Source(&source)))
        return setup_.start_url;
    return take_string(source);
}

void WebViewHost::open_devtools() {
    // Does nothing before the web view is there or after it has been closed.
    if (web_view_)
        web_view_->OpenDevToolsWindow();
}

} // namespace kovel::shell::win32
