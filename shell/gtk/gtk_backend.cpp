/*
 * Runs the shell on GTK's main loop with WebKitGTK windows. The web context is made with the first
 * window and shared by later ones, and it takes in the registered schemes at that moment, so
 * schemes must be registered before any window is created. Messages go from page script through an
 * isolated world to `on_message` and the message handler. Scheme requests go to their handler,
 * whose answer is brought back to the main thread. `run` blocks until a posted `exit` quits the
 * loop, which closing the last window or a termination signal also brings about.
 */
#include "shell/gtk/gtk_backend.hpp"

#include "platform/linux/glib_ptr.hpp"
#include "shell/gtk/browser_keys.hpp"
#include "shell/gtk/device_permissions.hpp"
#include "shell/gtk/downloads.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/new_windows.hpp"
#include "shell/gtk/page_recovery.hpp"
#include "shell/gtk/scheme_request.hpp"
#include "shell/gtk/startup_trace.hpp"
#include "shell/gtk/web_context.hpp"

#include <csignal>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <map>
#include <memory>
#include <vector>
#include <webkit2/webkit2.h>

namespace kovel::shell::gtk {
namespace {

// Runs a std::function on the GLib main loop.
void post_to_main_loop(std::function<void()> task) {
    // The task never runs inside this call, and any thread may make it. Default priority puts it
    // ahead of ordinary idle work such as redrawing. GLib calls the last function to free the task
    // once the source is removed.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void finish_request(WebKitURISchemeRequest* request, HttpResponse response) {
    // The body moves to the heap so that the bytes object can point into it without a copy; it is
    // deleted when the last reference to the bytes is dropped, which may be after this function
    // returns.
    auto* body = new std::vector<std::uint8_t>(std::move(response.body));
    GBytesPtr bytes(g_bytes_new_with_free_func(
        body->data(), body->size(),
        [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto answer = adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        // Header names are compared without regard to case. WebKit takes the content type as a
        // property of its own, so it is set in addition to the header.
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
            webkit_uri_scheme_response_set_content_type(answer.get(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers); // takes ownership of headers
    webkit_uri_scheme_request_finish_with_response(request, answer.get());
    trace_startup_step("scheme-answered", webkit_uri_scheme_request_get_uri(request));
}

// WebKitGTK reaches the program's schemes at "<scheme>://localhost".
constexpr bridge::PagePlatform kLinuxPlatform{"linux", "/", ":",
                                              bridge::PagePlatform::SchemeAddress::SchemeHost};

// The forwarder script and the native message handler must both be in this world; otherwise the
// script would not find `kovelIpc` under `messageHandlers`.
constexpr const char* kMessageWorld = "kovel-ipc";
// The same name is written out in the forwarder script and in the detail of the
// "script-message-received" signal, so all three must change together.
constexpr const char* kMessageHandlerName = "kovelIpc";

// `window.ipc.postMessage` for page script. The page's own world hands the text to a script in an
// isolated world, which page script cannot reach or alter; that script adds the document's real
// address and posts both to the native side.
constexpr const char* kPageIpcScript = R"(Object.defineProperty(window, 'ipc', {
  value: Object.freeze({postMessage: (message) =>
    window.dispatchEvent(new CustomEvent('kovel-ipc-message', {detail: String(message)}))}),
  writable: false, configurable: false});)";
// The worlds share the document's events but not their script objects, which is why an event
// carries the text across. The address is read on this side, and the posted pair has the order
// that `on_message` expects: address at 0, text at 1.
constexpr const char* kIsolatedForwarderScript = R"(window.addEventListener('kovel-ipc-message', (event) => {
  if (typeof event.detail === 'string')
    window.webkit.messageHandlers.kovelIpc.postMessage([document.location.href, event.detail]);
}, true);)";

// Scripts run in the top frame only, before the document's own scripts. A null `world` means the
// page's own world. The null lists set no limit by address, so any limit has to be in `source`
// itself.
void add_user_script(WebKitUserContentManager* content, const std::string& source,
                     const char* world = nullptr) {
    GlibPtr<WebKitUserScript, webkit_user_script_unref> script(
        world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                                 nullptr)
              : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
}

class GtkBackend final : public Backend {
public:
    explicit GtkBackend(BackendOptions options) : options_(std::move(options)) {}

    void register_scheme(const std::string& scheme, SchemeHandler handler) override {
        // `emplace` keeps the first handler if a scheme is registered twice.
        schemes_.emplace(scheme, std::move(handler));
    }

    Result<std::shared_ptr<Window>> create_window(const config::WindowConfig& config,
                                                  const std::string& start_url,
                                                  const PageScripts& page_scripts,
                                                  const std::function<void(Window&)>& before_show) override {
        ensure_web_context();
        auto content = adopt(webkit_user_content_manager_new());
        // Added ahead of the scripts from `page_scripts`, so that those find `window.ipc` already
        // defined.
        add_user_script(content.get(), page_scripts.guarded(kPageIpcScript));
        add_user_script(content.get(), page_scripts.guarded(kIsolatedForwarderScript), kMessageWorld);
        for (const auto& script : page_scripts.scripts)
            add_user_script(content.get(), page_scripts.guarded(script));
        add_history_keys(content.get(), page_scripts);
        webkit_user_content_manager_register_script_message_handler_in_world(
            content.get(), kMessageHandlerName, kMessageWorld);
        // Every window has its own content manager, so the label stored here tells the message
        // handler which window a message came from. The signal connection owns the context.
        auto* context = new MessageContext{this, config.label};
        g_signal_connect_data(
            content.get(), "script-message-received::kovelIpc", G_CALLBACK(&GtkBackend::on_message), context,
            [](gpointer data, GClosure*) { delete static_cast<MessageContext*>(data); }, GConnectFlags(0));
        trace_startup(content.get());
        // A window that starts on a page of its own (the splash page) goes on to the remote origin next.
        const bool starts_remote = options_.remote_origin.empty() ||
                                   start_url.starts_with(options_.remote_origin + "/") ||
                                   start_url == options_.remote_origin;
        // The last origin passed is empty if there is no remote origin or the window already
        // starts there. The slash in the prefix test matters: without it, an origin ending in port
        // 80 would also match an address on port 8080.
        auto window = std::make_shared<GtkWebWindow>(config, web_context_.get(), content.get(), start_url,
                                                     starts_remote ? "" : options_.remote_origin, sink_);
        WebKitWebView* web_view = window->web_view();
        trace_startup(web_view, window->widget());
        recover_failed_pages(web_view, window->widget(), {options_.display_name, options_.symbol_svg});
        add_browser_keys(web_view, window->widget(), page_scripts.origins);
        place_new_windows(web_view, page_scripts.origins);
        download_unshowable_pages(web_view);
        ask_user_for_permissions(web_view, page_scripts.origins);
        // The languages belong to the shared web context, so only the first window's view has to
        // trigger them, once its first load has ended.
        if (!spell_checking_languages_set_) {
            spell_checking_languages_set_ = true;
            g_signal_connect(web_view, "load-changed", G_CALLBACK(&GtkBackend::on_first_load_changed), this);
        }
        if (!options_.window_icon.rgba.empty())
            window->set_icon(options_.window_icon.width, options_.window_icon.height,
                             options_.window_icon.rgba);
        // The window is complete but not yet visible here, so the caller can still change it
        // without the user seeing the change.
        before_show(*window);
        window->show_as_configured();
        open_windows_ += 1;
        // Weak pointers, so that this list does not keep a window object alive.
        windows_.push_back(window);
        g_signal_connect(window->widget(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                             auto* backend = static_cast<GtkBackend*>(self);
                             // With two windows the count goes from 2 to 1 and nothing happens;
                             // closing the second brings it to 0 and ends the program.
                             if (--backend->open_windows_ == 0)
                                 backend->exit(0);
                         }),
                         this);
        return std::shared_ptr<Window>(std::move(window));
    }

    void set_window_event_sink(WindowEventSink sink) override { sink_ = std::move(sink); }
    void set_message_handler(MessageHandler handler) override { message_handler_ = std::move(handler); }

    int run(std::function<void()> on_ready) override {
        // Queued before the loop exists, so it runs in the loop's first turns, when an `exit` it
        // calls finds a loop to quit.
        post_to_main_loop(std::move(on_ready));
        loop_.reset(g_main_loop_new(nullptr, FALSE));
        // A session logout or Ctrl+C ends the program like closing its window, so exit hooks still run.
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
            g_unix_signal_add(
                signal_number,
                +[](gpointer self) -> gboolean {
                    // GLib calls this from the main loop and not inside the signal itself, so
                    // ordinary code may run here. The handler stays installed, so a second Ctrl+C
                    // does not kill the program before the exit hooks have run.
                    static_cast<GtkBackend*>(self)->exit(0);
                    return G_SOURCE_CONTINUE;
                },
                this);
        g_main_loop_run(loop_.get());
        // From here on, an `exit` still in the queue finds no loop and would only store its code.
        loop_.reset();
        // What the exit hooks read of the windows includes their latest moves.
        for (const auto& weak : windows_)
            if (auto window = weak.lock())
                window->flush_settling_move();
        return exit_code_;
    }

    void exit(int code) override {
        // Posting lets any thread, or a handler in the middle of its work, ask for the end. The
        // code is stored before the loop quits because `run` returns it afterwards.
        post_to_main_loop([this, code] {
            exit_code_ = code;
            if (loop_)
                g_main_loop_quit(loop_.get());
        });
    }

    void post(std::function<void()> task) override { post_to_main_loop(std::move(task)); }
    const bridge::PagePlatform& page_platform() const override { return kLinuxPlatform; }

private:
    void ensure_web_context() {
        if (web_context_)
            return;
        web_context_ = make_web_context(options_.data_folder, sandbox_);
        if (options_.notify_user)
            save_downloads(web_context_.get(), options_.notify_user);

        WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
        // WebKit gets the address of the handler inside the map, so this must be a reference and
        // not a copy. Entries of a `std::map` do not move when others are added.
        for (auto& [scheme, handler] : schemes_) {
            // Secure keeps https pages from treating these schemes as mixed content; the CORS
            // registration lets pages of other origins send them cross-origin requests.
            webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
            webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
            webkit_web_context_register_uri_scheme(web_context_.get(), scheme.c_str(),
                                                   &GtkBackend::on_scheme_request, &handler, nullptr);
        }
    }

    static void on_first_load_changed(WebKitWebView* web_view, WebKitLoadEvent load_event, gpointer self) {
        if (load_event != WEBKIT_LOAD_FINISHED)
            return;
        // Disconnects itself after the first finished load, so later navigations do not set the
        // languages again.
        g_signal_handlers_disconnect_by_func(web_view, reinterpret_cast<gpointer>(&on_first_load_changed),
                                             self);
        use_spell_checking_languages(static_cast<GtkBackend*>(self)->web_context_.get());
    }

    // What `on_message` needs besides the message; the backend is borrowed and must outlive the
    // content manager's signal connection.
    struct MessageContext {
        GtkBackend* backend;
        std::string webview_label;
    };

    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* context = static_cast<MessageContext*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // A message that comes before a handler is set is dropped, as is anything but an array.
        if (!context->backend->message_handler_ || !jsc_value_is_array(value))
            return;
        auto url = adopt(jsc_value_object_get_property_at_index(value, 0));
        auto message = adopt(jsc_value_object_get_property_at_index(value, 1));
        // An index missing from the array gives undefined, which fails this test, so a short array
        // is ignored too.
        if (jsc_value_is_string(url.get()) && jsc_value_is_string(message.get())) {
            GCharPtr url_text(jsc_value_to_string(url.get()));
            GCharPtr message_text(jsc_value_to_string(message.get()));
            context->backend->message_handler_(context->webview_label, url_text.get(), message_text.get());
        }
    }

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
        trace_startup_step("scheme-request", webkit_uri_scheme_request_get_uri(request));
        const auto& handler = *static_cast<SchemeHandler*>(data);
        // Stays empty if the request has no web view or the view carries no label.
        std::string label;
        if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request))
            if (const auto* stored =
                    static_cast<const char*>(g_object_get_data(G_OBJECT(view), kWebViewLabelKey)))
                label = stored;
        // Held until answered; a request that is never answered (a dropped call) is released unanswered.
        std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                                     ReleaseWith<g_object_unref>());
        // The handler may answer at once or keep this function and call it later from any thread.
        // On the thread that runs the main loop the answer goes straight to WebKit; from elsewhere
        // it is posted there, and the captured `held` keeps the request alive until then.
        auto respond = [held](HttpResponse response) {
            if (g_main_context_is_owner(g_main_context_default()))
                return finish_request(held.get(), std::move(response));
            // WebKit must be called on the UI thread; answers may come from workers.
            post_to_main_loop([held, response = std::move(response)]() mutable {
                finish_request(held.get(), std::move(response));
            });
        };
        handler(read_scheme_request(request), label, std::move(respond));
    }

    BackendOptions options_;
    SandboxProbe sandbox_; // started with the backend, so that it has ended when the first web view is made
    bool spell_checking_languages_set_ = false;
    // Declared before `web_context_` and so destroyed after it, because the context holds pointers
    // to these handlers.
    std::map<std::string, SchemeHandler> schemes_;
    WindowEventSink sink_;
    MessageHandler message_handler_;
    // Null until the first window is created.
    GObjectPtr<WebKitWebContext> web_context_;
    // Set only while `run` is at work; `exit` tests it for that reason.
    GlibPtr<GMainLoop, g_main_loop_unref> loop_;
    int exit_code_ = 0;
    int open_windows_ = 0;
    std::vector<std::weak_ptr<GtkWebWindow>> windows_;
};

// What GDK tried, for the message of a display that cannot be opened.
std::string display_variables() {
    // Gives, for example, "WAYLAND_DISPLAY unset, DISPLAY=:0, GDK_BACKEND unset".
    std::string described;
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY", "GDK_BACKEND"}) {
        const char* value = g_getenv(name);
        described +=
            std::string(described.empty() ? "" : ", ") + name + (value ? "=" + std::string(value) : " unset");
    }
    return described;
}

} // namespace

Result<std::unique_ptr<Backend>> make_backend(BackendOptions options) {
    // The names are set before GTK starts because GDK takes the identity of its windows from the
    // program name.
    g_set_prgname(options.program_name.c_str());
    g_set_application_name(options.display_name.c_str());
    // Unlike `gtk_init`, this returns false when no display can be opened and does not end the
    // program, so the caller gets an error it can show.
    if (!gtk_init_check(nullptr, nullptr))
        return make_error("cannot open a display (" + display_variables() + ")");
    return std::unique_ptr<Backend>(std::make_unique<GtkBackend>(std::move(options)));
}

} // namespace kovel::shell::gtk
