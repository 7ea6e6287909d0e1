/*
 * Calls from page script enter as requests to the bridge scheme or as posted messages, and both
 * become a CallMessage that meets in dispatch. There the invoke key is compared first, then the
 * origin is classed as local or remote, plugin commands pass access control, and the command runs
 * on this thread or on the workers. The answer returns through a responder built for the
 * transport: an HTTP response, or script evaluated in the web view. Structured answers to posted
 * messages may be parked in the host's channel data, from which a later fetch call collects them.
 * The injected scripts carry the same key that dispatch expects.
 */
#include "bridge/bridge.hpp"

#include "bridge/names.hpp"
#include "common/embedded_file.hpp"
#include "common/text.hpp"

#include <cstdio>
#include <exception>

namespace kovel::bridge {

std::span<const EmbeddedFile> page_scripts(); // generated from bridge/scripts/*.js

namespace {

// Size in bytes up to which JSON is pasted into the script as an expression; 10240 still is, 10241
// is not if it is an object or array.
constexpr size_t kMaxLiteralJson = 10240;
constexpr size_t kMaxScriptLiteral = (size_t{1} << 30) - 2;

// An unknown name gives an empty view rather than an error, so a misspelt name here injects an
// empty script.
std::string_view page_script(std::string_view name) {
    for (const auto& file : page_scripts())
        if (file.key == name)
            return file.text();
    return {};
}

// Compares without leaking through timing how much of the key a guess got right.
bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // Differences are gathered with OR, so a bit set by one mismatch stays set: 'a' against 'b'
    // leaves 3, and equal bytes after it cannot clear that.
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// A JSON text as a single-quoted script string literal.
std::string single_quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        switch (c) {
        case '\'':
            out += "\\'";
            break;
        case '\\':
            // JSON's own escapes must survive the script parser: a backslash followed by n is
            // written with two backslashes, which the script reads back as one, leaving the escape
            // for JSON.parse.
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    // U+2028 and U+2029 end a line inside a script literal; JSON text may carry them raw.
    replace_all(out, "\u2028", "\\u2028");
    // These replacements run after the loop; before it, the backslash they add would itself be
    // doubled and the page would receive the escape as plain text.
    replace_all(out, "\u2029", "\\u2029");
    return out + "'";
}

} // namespace

// The argument goes into the script unquoted, so it must already be complete JSON text. With id 7
// and argument {"a":1} the script looks up window['_7'] and calls callback({"a":1}).
std::string Bridge::callback_script(std::uint32_t callback_id, const std::string& json_argument) {
    std::string argument = json_argument;
    // Only large objects and arrays take the JSON.parse route; a long string or number stays an
    // expression whatever its size.
    if (json_argument.size() > kMaxLiteralJson &&
        (json_argument.starts_with('{') || json_argument.starts_with('['))) {
        std::string literal = single_quoted(json_argument);
        // The limit applies to the escaped text with its quotes, which can be much longer than the
        // JSON. At or above it, the argument stays the plain JSON expression.
        if (literal.size() < kMaxScriptLiteral)
            argument = "JSON.parse(" + literal + ")";
    }
    std::string id = std::to_string(callback_id);
    return "(function () { const callback = window['_" + id + "']; if (callback) { callback(" + argument +
           "); } else { console.warn(\"[KOVEL] Couldn't find callback id " + id +
           ". This happens when the page is reloaded while a native operation is still running.\"); } })()";
}

// The order of the result matters: init, ipc, metadata, core, path, window, webview, then the
// service scripts in the order given. Scripts that rely on an earlier one must stay behind it.
std::vector<std::string> Bridge::init_scripts(const std::string& window_label,
                                              const std::string& webview_label,
                                              const std::vector<std::string>& service_scripts) const {
    std::string ipc(page_script("ipc.js"));
    // The placeholders stand for whole expressions, since json_text supplies the quotes and
    // escapes of each value.
    replace_all(ipc, "__KOVEL_VALUE_INVOKE_KEY__", json_text(invoke_key_));
    replace_all(ipc, "__KOVEL_VALUE_IPC_BASE__", json_text(platform_.scheme_origin(names::kIpcScheme)));
    replace_all(ipc, "__KOVEL_VALUE_OS_NAME__", json_text(platform_.os_name));
    replace_all(ipc, "__KOVEL_VALUE_CHANNEL_FETCH__", json_text(names::kChannelFetchCommand));

    // Object.defineProperty throws when its target is missing, so one of the scripts placed
    // earlier must have created window.__KOVEL_INTERNALS__. Giving only a value makes the metadata
    // property read-only.
    std::string metadata =
        "Object.defineProperty(window.__KOVEL_INTERNALS__, 'metadata', {value: {currentWindow: "
        "{label: " +
        json_text(window_label) + "}, currentWebview: {label: " + json_text(webview_label) + "}}});";

    std::string core;
    // The freeze opens the core script, so init, ipc and metadata still run with an unfrozen
    // Object.prototype, while everything after them sees it frozen.
    if (host_.context().security().freeze_prototype)
        core += "Object.freeze(Object.prototype);\n";
    core += page_script("core.js");

    std::string path(page_script("path.js"));
    replace_all(path, "__KOVEL_VALUE_PATH_SEP__", json_text(platform_.path_separator));
    replace_all(path, "__KOVEL_VALUE_PATH_DELIMITER__", json_text(platform_.path_delimiter));

    std::vector<std::string> scripts = {std::string(page_script("init.js")), std::move(ipc),
                                        std::move(metadata), std::move(core)};
    // The function scope keeps a script's top-level declarations out of the page's globals; the
    // first four scripts are added without it. A wrapped script that ends in a line comment needs
    // a final newline, or the closing brace becomes part of the comment.
    auto wrap = [](std::string_view script) { return "(function () { " + std::string(script) + " })();"; };
    scripts.push_back(wrap(path));
    scripts.push_back(wrap(page_script("window.js")));
    scripts.push_back(wrap(page_script("webview.js")));
    for (const auto& script : service_scripts)
        scripts.push_back(wrap(script));
    return scripts;
}

void Bridge::handle_scheme_request(const HttpRequest& request, const std::string& webview_label,
                                   HttpResponder respond) {
    if (!host_.has_webview(webview_label))
        return respond(scheme_response(500, "text/plain", "failed to acquire webview reference"));
    // A preflight carries neither the invoke key nor the callback ids, so it has to be answered
    // before parse_scheme_request, which would refuse it.
    if (request.method == "OPTIONS") {
        auto answer = scheme_response(200, "text/plain", "");
        answer.headers.emplace_back("Access-Control-Allow-Headers", "*");
        // Chromium keeps a preflight 5 s unless told longer and caps this at 7200 s: without it nearly
        // every call would pay a second round trip.
        answer.headers.emplace_back("Access-Control-Max-Age", "7200");
        return respond(std::move(answer));
    }
    if (request.method != "POST")
        return respond(scheme_response(405, "text/plain", "only POST and OPTIONS are allowed"));

    auto parsed = parse_scheme_request(request);
    if (auto* failure = std::get_if<HttpResponse>(&parsed))
        return respond(std::move(*failure));
    auto call = std::get<CallMessage>(std::move(parsed));
    // The origin can be used without a check because parse_scheme_request has already refused one
    // that does not parse. It is read here, before the next statement moves the call away.
    auto origin = Url::parse(call.origin);
    dispatch(std::move(call), webview_label, std::move(*origin), Transport::Scheme, std::move(respond));
}

// The origin comes from the document address passed by the caller, not from the message text, so a
// page cannot name its own origin.
void Bridge::handle_posted_message(const std::string& webview_label, const std::string& document_url,
                                   std::string_view text) {
    auto call = parse_posted_message(text);
    if (!call) {
        // A message that failed to parse yields no callback ids to answer on, so the error goes to
        // the page's console.
        host_.evaluate_script(webview_label, "console.error(" + json_text(call.error().message) + ")");
        return;
    }
    auto origin = Url::parse(document_url);
    if (!origin) {
        std::fprintf(stderr, "dropped a posted message from a document without a valid address\n");
        return;
    }
    // There is no HTTP request to answer on this transport; the responder evaluates script instead
    // and does not touch the null argument.
    dispatch(std::move(*call), webview_label, std::move(*origin), Transport::Channel, nullptr);
}

// Local means the same scheme, host and port as the asset or the ipc origin; path and query play
// no part. An own origin that does not parse matches nothing.
bool Bridge::is_local(const Url& url) const {
    for (auto scheme : {names::kAssetScheme, names::kIpcScheme}) {
        auto origin = Url::parse(platform_.scheme_origin(scheme));
        if (origin && origin->scheme() == url.scheme() && origin->host() == url.host() &&
            origin->port() == url.port())
            return true;
    }
    return false;
}

namespace {

// An answer reduced to what travels: JSON text or bytes, and whether it is a success.
struct Outcome {
    bool ok = true;
    // Stays empty when bytes holds the answer.
    std::string json;
    // Presence, not length, marks a byte answer, so an empty buffer still counts as one.
    std::optional<Bytes> bytes;
};

// Errors are serialized to JSON like ordinary values, while JsonText passes through as it is;
// serializing it again would turn it into a quoted string.
Outcome outcome(InvokeAnswer answer) {
    if (auto* error = std::get_if<InvokeError>(&answer))
        return {false, json_text(error->value), std::nullopt};
    if (auto* bytes = std::get_if<Bytes>(&answer))
        return {true, {}, std::move(*bytes)};
    if (auto* text = std::get_if<JsonText>(&answer))
        return {true, std::move(text->text), std::nullopt};
    return {true, json_text(std::get<nlohmann::json>(answer)), std::nullopt};
}

} // namespace

// Ids and label are copied into the returned closure, so it does not depend on the call. On the
// channel transport it also holds this, so the bridge must outlive every responder it hands out.
Responder Bridge::responder(const CallMessage& call, const std::string& webview_label, Transport transport,
                            HttpResponder scheme_respond) {
    if (transport == Transport::Scheme) {
        return Responder([respond = std::move(scheme_respond)](InvokeAnswer answer) {
            Outcome result = outcome(std::move(answer));
            // A failed command still answers with status 200; the response header added below
            // tells the page success from failure.
            auto response = scheme_response(
                200, result.bytes ? "application/octet-stream" : "application/json", std::move(result.json));
            if (result.bytes)
                response.body = std::move(*result.bytes);
            response.headers.emplace_back(names::kResponseHeader, result.ok ? "ok" : "error");
            respond(std::move(response));
        });
    }
    // The answer to a channel fetch must not be parked itself, or the page would be sent to fetch
    // again without end. A call that reported the custom scheme blocked also gets its answer
    // inside the script.
    bool by_channel = call.command != names::kChannelFetchCommand && !call.custom_protocol_blocked;
    return Responder([this, label = webview_label, callback = call.callback, error_id = call.error,
                      by_channel](InvokeAnswer answer) {
        Outcome result = outcome(std::move(answer));
        if (!result.ok)
            return host_.evaluate_script(label, callback_script(error_id, result.json));
        // The first character decides: objects and arrays count as structured, while strings,
        // numbers, true, false and null go straight into the callback script.
        bool structured = result.bytes || result.json.starts_with('{') || result.json.starts_with('[');
        if (by_channel && structured) {
            auto data_id = result.bytes ? host_.channel_data().store(std::move(*result.bytes))
                                        : host_.channel_data().store(std::move(result.json));
            return host_.evaluate_script(label, channel_delivery_script(data_id, callback, std::nullopt));
        }
        // Raw bytes cannot stand in a script, so on this path they are written as JSON.
        if (result.bytes)
            result.json = json_text(*result.bytes);
        host_.evaluate_script(label, callback_script(callback, result.json));
    });
}

namespace {

// A throwing command (out of memory, a library's exception) fails its own call, not the process; the
// responder keeps an answer given before the throw as the only one.
void run_command(const Command& command, const Invoke& invoke) {
    try {
        command.run(invoke);
    } catch (const std::exception& error) {
        invoke.reject("command " + invoke.command_name + " failed: " + error.what());
    } catch (...) {
        invoke.reject("command " + invoke.command_name + " failed");
    }
}

} // namespace

void Bridge::dispatch(CallMessage call, const std::string& webview_label, std::optional<Url> origin_url,
                      Transport transport, HttpResponder scheme_respond) {
    // Nothing else in the call is used before the key matches, so a mismatch reaches neither the
    // access check nor a command.
    if (!same_key(call.invoke_key, invoke_key_)) {
        std::fprintf(stderr, "the invoke key of a page call did not match; the call was dropped\n");
        return;
    }

    Invoke invoke;
    invoke.origin = origin_url && !is_local(*origin_url) ? config::CallOrigin::remote(std::move(*origin_url))
                                                         : config::CallOrigin::local();
    invoke.window_label = webview_label; // each window holds one web view with its own label
    invoke.webview_label = webview_label;
    // This has to come before the moves below: the responder compares call.command with the
    // channel fetch name, and a moved-from string no longer holds it.
    invoke.respond = responder(call, webview_label, transport, std::move(scheme_respond)); // reads the call
    invoke.command = std::move(call.command);
    invoke.payload = std::move(call.payload);
    invoke.headers = std::move(call.headers);

    const bool is_channel_fetch = invoke.command == names::kChannelFetchCommand;
    constexpr std::string_view kPluginPrefix = "plugin:";
    const bool is_plugin = invoke.command.starts_with(kPluginPrefix);
    // Access is checked on the full name, prefix included, and before the lookup, so the refusal
    // does not reveal whether the command exists. The channel fetch is exempt.
    if (is_plugin && !is_channel_fetch &&
        !host_.context().access_control().check(invoke.command, invoke.window_label, invoke.webview_label,
                                                invoke.origin))
        return invoke.reject(config::not_allowed_message(invoke.command));

    if (is_channel_fetch)
        return fetch_channel_data(invoke);
    if (!is_plugin)
        return invoke.reject("Command " + invoke.command + " not found");

    // For "plugin:store|get" the rest is "store|get" and the bar is at 5, giving service "store"
    // and command "get". Without a bar the whole rest is the service and the command name is
    // empty. The view points into invoke.command, so invoke must not be moved until the lookup is
    // done.
    std::string_view rest = std::string_view(invoke.command).substr(kPluginPrefix.size());
    auto bar = rest.find('|');
    invoke.command_name = bar == std::string_view::npos ? "" : std::string(rest.substr(bar + 1));
    auto command = host_.find_command(rest.substr(0, bar), invoke.command_name);
    if (!command)
        return invoke.reject(command.error().message);
    // The task owns both the invoke and the shared pointer, which keeps the command usable until a
    // worker has run it, after this function has returned.
    if ((*command)->runs_on == RunsOn::Workers)
        return host_.run_on_workers(
            [command = std::move(*command), invoke = std::move(invoke)] { run_command(*command, invoke); });
    // Calls arrive on the UI thread: its commands run here, and a command with a task of its own starts it.
    run_command(**command, invoke);
}

void Bridge::fetch_channel_data(const Invoke& invoke) {
    std::optional<std::uint32_t> data_id;
    // The loop does not stop at a match, so with repeated headers the last one decides, even if
    // its value is not a number.
    for (const auto& [name, value] : invoke.headers)
        if (equals_ignoring_ascii_case(name, names::kChannelIdHeader))
            data_id = parse_decimal_u32(value);
    // A header that is present but not a valid number gets this same answer.
    if (!data_id)
        return invoke.reject("missing channel id header");
    auto body = host_.channel_data().take(*data_id);
    if (!body)
        return invoke.reject("data not found");
    if (auto* bytes = std::get_if<Bytes>(&*body))
        return invoke.resolve_bytes(std::move(*bytes));
    // The stored text is already JSON; wrapping it as JsonText lets it travel unchanged instead of
    // being encoded as a string.
    invoke.respond(JsonText{std::get<std::string>(std::move(*body))});
}

} // namespace kovel::bridge
