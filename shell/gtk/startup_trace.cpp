/*
 * Prints timestamped start-up steps to standard error when the environment asks for it. Handlers
 * on the web context, the web view, the window and the content manager feed one printing function,
 * and so does a small script in the page that posts its paint times back. Addresses are cut down
 * to their origin before they are printed. Nothing is connected or injected when tracing is off,
 * and the handlers that can stop a signal let it go on, so tracing does not change what the
 * program decides.
 */
#include "shell/gtk/startup_trace.hpp"

#include "platform/linux/glib_ptr.hpp"

#include <cstdio>
#include <string>

namespace kovel::shell::gtk {
namespace {

bool tracing() {
    // Looked up on the first call and kept, so a later change of the variable has no effect in
    // this process.
    static const bool enabled = g_getenv("KOVEL_DEBUG_STARTUP") != nullptr;
    return enabled;
}

void say_at(const char* step, const std::string& origin, double milliseconds) {
    std::fprintf(stderr, "Kovel Connect: startup: %s %s at %.1f\n", step, origin.c_str(), milliseconds);
}

void say(const char* step, const std::string& origin) {
    // The clock gives microseconds. Dividing as a double keeps the fraction: 1500250 becomes
    // 1500.25 milliseconds.
    say_at(step, origin, static_cast<double>(g_get_real_time()) / 1000.0);
}

// Only the origin: an address may carry a secret in its query.
std::string origin_of(const char* address) {
    // A null address and one that does not parse both end up as "-", so that each line keeps the
    // same number of fields.
    GUri* uri = address ? g_uri_parse(address, G_URI_FLAGS_NONE, nullptr) : nullptr;
    if (!uri)
        return "-";
    GlibPtr<GUri, g_uri_unref> owned(uri);
    std::string origin =
        std::string(g_uri_get_scheme(uri)) + "://" + (g_uri_get_host(uri) ? g_uri_get_host(uri) : "");
    // GLib gives -1 when the address names no port, and then nothing is added; a port of 8080 adds
    // ":8080".
    if (g_uri_get_port(uri) > 0)
        origin += ":" + std::to_string(g_uri_get_port(uri));
    return origin;
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent load_event, gpointer) {
    // Indexed by the WebKitLoadEvent value, so the order must stay that of the enum: started is 0,
    // redirected 1, committed 2, finished 3.
    static constexpr const char* kSteps[] = {"load-started", "load-redirected", "load-committed",
                                             "load-finished"};
    say(kSteps[load_event], origin_of(webkit_web_view_get_uri(web_view)));
}

// Connected before the program's own handlers, so that it tells when WebKit asks, not when they answer.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        WebKitURIResponse* response =
            webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        say("response-decision", origin_of(webkit_uri_response_get_uri(response)));
    } else {
        // The other decision types, a navigation and a new window, share this class, so both are
        // told as "navigation-decision".
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        say("navigation-decision",
            origin_of(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))));
    }
    // FALSE passes the decision on to the handlers connected later, or to WebKit's default.
    return FALSE;
}

// The script and its message handler must be registered under this same world name; otherwise the
// script would not find the handler it posts to.
constexpr const char* kTraceWorld = "kovel-startup-trace";
// Posts [step, address, milliseconds since the epoch] for the document's first frame and first paint.
constexpr const char* kPaintScript = R"((() => {
  const post = (step, at) => window.webkit.messageHandlers.kovelStartupTrace.postMessage(
    [step, document.location.href, at]);
  requestAnimationFrame(() => requestAnimationFrame(() => post('first-frame', Date.now())));
  try {
    new PerformanceObserver((list, observer) => {
      for (const entry of list.getEntries()) {
        if (entry.name === 'first-contentful-paint') {
          observer.disconnect();
          post('first-contentful-paint', performance.timeOrigin + entry.startTime);
        }
      }
    }).observe({type: 'paint', buffered: true});
  } catch (error) {}
})();)";

// Receives what kPaintScript posts. The script sends the whole address of the document, which is
// reduced to its origin here, and the time is the page's own, not the moment the message arrives.
void on_trace_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_array(value))
        return;
    GObjectPtr<JSCValue> step(jsc_value_object_get_property_at_index(value, 0));
    GObjectPtr<JSCValue> address(jsc_value_object_get_property_at_index(value, 1));
    GObjectPtr<JSCValue> at(jsc_value_object_get_property_at_index(value, 2));
    // An index past the end of the array gives undefined, so a message with too few elements is
    // dropped here, just like one with the wrong types.
    if (!jsc_value_is_string(step.get()) || !jsc_value_is_string(address.get()) ||
        !jsc_value_is_number(at.get()))
        return;
    GCharPtr step_text(jsc_value_to_string(step.get()));
    GCharPtr address_text(jsc_value_to_string(address.get()));
    say_at(step_text.get(), origin_of(address_text.get()), jsc_value_to_double(at.get()));
}

} // namespace

void trace_startup(WebKitUserContentManager* content) {
    if (!tracing())
        return;
    GlibPtr<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new_for_world(
        kPaintScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        kTraceWorld, nullptr, nullptr));
    // The content manager takes its own reference to the script, so the local one may be released
    // on return.
    webkit_user_content_manager_add_script(content, script.get());
    webkit_user_content_manager_register_script_message_handler_in_world(content, "kovelStartupTrace",
                                                                         kTraceWorld);
    g_signal_connect(content, "script-message-received::kovelStartupTrace", G_CALLBACK(on_trace_message),
                     nullptr);
}

void trace_startup(WebKitWebContext* context) {
    if (!tracing())
        return;
    // WebKit emits this signal when it is about to start a web process. No page is known at that
    // point, hence the "-". The unary plus turns the lambda into a plain function pointer, which
    // G_CALLBACK can cast.
    g_signal_connect(context, "initialize-web-extensions",
                     G_CALLBACK(+[](WebKitWebContext*, gpointer) { say("web-process-launched", "-"); }),
                     nullptr);
}

void trace_startup(WebKitWebView* web_view, GtkWidget* window) {
    if (!tracing())
        return;
    say("web-view-made", "-");
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    // Handlers run in the order of connection and the first one to return TRUE ends the signal.
    // This function must therefore be called before the program connects its own handler, or
    // decisions answered there would be missing from the trace.
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         say("window-mapped", "-");
                         return FALSE;
                     }),
                     nullptr);
}

void trace_startup_step(const char* step, const char* uri) {
    if (tracing())
        say(step, origin_of(uri));
}

} // namespace kovel::shell::gtk
