/*
 * Answers the updater commands of a page: check, download, install and download_and_install.
 * handle() gives those that use the network a thread in tasks_ and runs install on the calling
 * thread. A check leaves an UpdateResource in the web view; its rid leads a download to the
 * package, and the DownloadedInstaller left by that download leads install to the file. Both are
 * looked up among the resources of the calling web view. A successful install ends the process, so
 * the install methods return errors alone.
 */
#include "services/updater/updater.hpp"

#include "common/http_client.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "services/updater/download.hpp"
#include "services/updater/installer.hpp"
#include "services/updater/manifest.hpp"
#include "services/updater/platform.hpp"
#include "services/updater/settings.hpp"
#include "services/updater/tasks.hpp"
#include "shell/app.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <stop_token>

namespace kovel::services::updater {
namespace {

// One element of the check's `headers` argument: a [name, value] pair.
struct HeaderPair {
    std::string name;
    std::string value;
};

} // namespace
} // namespace kovel::services::updater

namespace kovel::bridge {

// Lets invoke.arg() decode a list of pairs. The specialization has to come before the first use
// that would instantiate the template, which is why the updater's namespace is closed and opened
// again around it.
template <> struct ArgDecoder<services::updater::HeaderPair> {
    static Result<services::updater::HeaderPair> decode(const nlohmann::json& value) {
        if (!value.is_array())
            return invalid_type(value, "a tuple of size 2");
        if (value.size() != 2)
            return make_error("invalid length " + std::to_string(value.size()) +
                              ", expected a tuple of size 2");
        auto name = ArgDecoder<std::string>::decode(value[0]);
        if (!name)
            return name.error();
        auto header_value = ArgDecoder<std::string>::decode(value[1]);
        if (!header_value)
            return header_value.error();
        return services::updater::HeaderPair{std::move(*name), std::move(*header_value)};
    }
};

} // namespace kovel::bridge

namespace kovel::services::updater {
namespace {

bool is_header_name(std::string_view name) {
    static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    // The empty name is refused separately, since all_of is true for an empty range. The letter
    // and digit ranges are written out, so the locale plays no part.
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               kSymbols.find(c) != std::string_view::npos;
    });
}

// Visible characters, spaces, tabs and bytes above 0x7F; never a line break.
bool is_header_value(std::string_view value) {
    return std::ranges::all_of(value, [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return (byte >= 0x20 && byte != 0x7F) || byte == '\t';
    });
}

// The pairs as headers, in order and with repeated names kept.
Result<HttpHeaders> to_http_headers(const std::vector<HeaderPair>& pairs) {
    HttpHeaders headers;
    // The first pair that does not fit fails the whole list; no partial set of headers is
    // returned.
    for (const auto& pair : pairs) {
        if (!is_header_name(pair.name))
            return make_error("invalid HTTP header name");
        if (!is_header_value(pair.value))
            return make_error("failed to parse header value");
        headers.emplace_back(pair.name, pair.value);
    }
    return headers;
}

// Control characters, "+" and non-ASCII bytes become %XX, so that build metadata survives in a URL.
std::string encode_version(std::string_view version) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : version) {
        auto byte = static_cast<unsigned char>(c);
        // The byte is unsigned, so the shifts below give two hex digits from 0 to F. "+" is 0x2B,
        // so "1.2.0+5" becomes "1.2.0%2B5".
        if (byte < 0x20 || byte >= 0x7F || c == '+') {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a replacement that contains `from` is not
    // replaced again and the loop ends. `from` must not be empty.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A parsed URL keeps braces percent-encoded in its path and as they are in its query, so each
// placeholder is looked for in both forms.
std::string endpoint_url(std::string url, std::string_view version, std::string_view target) {
    // With target "linux" and version "1.2.0", "/%7B%7Btarget%7D%7D?v={{current_version}}" becomes
    // "/linux?v=1.2.0": the first round fills the path, the second the query. The version comes in
    // already encoded, while the target is inserted as given.
    for (const auto& braces : {std::pair{"%7B%7B", "%7D%7D"}, std::pair{"{{", "}}"}}) {
        auto placeholder = [&](std::string_view name) {
            return braces.first + std::string(name) + braces.second;
        };
        replace_all(url, placeholder("current_version"), version);
        replace_all(url, placeholder("target"), target);
        replace_all(url, placeholder("arch"), kArchitecture);
    }
    return url;
}

// The parser's message without the "[json.exception...] " prefix of its exceptions.
std::string decoding_error(std::string_view message) {
    if (message.starts_with("[json.exception."))
        if (auto end = message.find("] "); end != std::string_view::npos)
            message.remove_prefix(end + 2);
    return "error decoding response body: " + std::string(message);
}

// The `headers` and `timeout` arguments that check and download share.
struct RequestArgs {
    // None and an empty list differ: for a download, none keeps the headers of the check, while an
    // empty list replaces them with nothing.
    std::optional<std::vector<HeaderPair>> headers;
    std::optional<std::chrono::milliseconds> timeout;
};

Result<RequestArgs> read_request_args(const bridge::Invoke& invoke) {
    auto headers = invoke.arg<std::optional<std::vector<HeaderPair>>>("headers");
    if (!headers)
        return headers.error();
    auto timeout = invoke.arg<std::optional<std::uint64_t>>("timeout");
    if (!timeout)
        return timeout.error();
    RequestArgs args{std::move(*headers), std::nullopt};
    // The duration counts in signed 64 bits, so a number above INT64_MAX is cut to it instead of
    // turning negative.
    if (*timeout)
        args.timeout = std::chrono::milliseconds(std::min<std::uint64_t>(**timeout, INT64_MAX));
    return args;
}

class UpdaterService final : public shell::AppAwareService {
public:
    // The tasks work on a plain `this`, so they are stopped and waited for before the members they
    // read are destroyed.
    ~UpdaterService() override { tasks_.stop_all(); }

    std::string_view name() const override { return "updater"; }

    Result<void> init(shell::AppHandle app, const nlohmann::json* settings) override {
        // The settings are checked before the base class takes the app handle, so a configuration
        // that does not parse fails the start with its own message.
        auto parsed = parse_settings(settings);
        if (!parsed)
            return parsed.error();
        settings_ = std::move(*parsed);
        arguments_ = process_arguments();
        return AppAwareService::init(std::move(app), settings);
    }

    // A page that goes takes its calls with it: their transfers end with an error.
    void on_window_event(shell::Window& window, shell::WindowEvent& event) override {
        if (std::holds_alternative<shell::window_event::NewDocument>(event) ||
            std::holds_alternative<shell::window_event::Destroyed>(event))
            tasks_.stop(window.label());
    }

    // Nothing of the updater outlives the program's event loop.
    void on_run_event(shell::RunEvent event) override {
        if (event == shell::RunEvent::Exit)
            tasks_.stop_all();
    }

    bool handle(const bridge::Invoke& invoke) override {
        const std::string& command = invoke.command_name;
        if (command == "check" || command == "download" || command == "download_and_install") {
            // These wait on the network for as long as a server likes: each gets a thread of its own.
            auto started = tasks_.start(invoke.webview_label, [this, invoke](std::stop_token stop) {
                // The task keeps its own copy of the invoke, since handle() returns before the
                // work is done.
                run_network_command(invoke, stop);
            });
            // A refused start leaves no thread that could answer the call, so it is rejected here.
            // The command still counts as handled.
            if (!started)
                invoke.reject(started.error().message);
        } else if (command == "install") {
            // There is nothing to resolve: if the install succeeds, the process is gone before
            // this call returns.
            invoke.reject(install_downloaded(invoke).message);
        } else {
            return false;
        }
        return true;
    }

private:
    void run_network_command(const bridge::Invoke& invoke, const std::stop_token& stop) const {
        const std::string& command = invoke.command_name;
        if (command == "check") {
            // Three outcomes: an error rejects the call, an empty optional answers null for "no
            // update", and a text is handed over as the JSON it already is.
            auto metadata = check(invoke, stop);
            if (!metadata)
                invoke.reject(metadata.error().message);
            else if (!*metadata)
                invoke.resolve(nullptr);
            else
                invoke.respond(bridge::JsonText{std::move(**metadata)});
        } else if (command == "download") {
            auto rid = download(invoke, stop);
            if (rid)
                invoke.resolve(*rid);
            else
                invoke.reject(rid.error().message);
        } else {
            invoke.reject(download_and_install(invoke, stop).message);
        }
    }

    struct Download {
        std::shared_ptr<UpdateResource> update;
        std::unique_ptr<InstallerFile> installer;
    };

    // The download half that "download" and "download_and_install" share.
    Result<Download> fetch_installer(const bridge::Invoke& invoke, const std::stop_token& stop) const {
        // The arguments and the update resource are read before the transfer starts, so a wrong
        // rid or channel fails without any download.
        auto rid = invoke.arg<std::uint32_t>("rid");
        if (!rid)
            return rid.error();
        auto channel = app().channel_arg(invoke, "onEvent");
        if (!channel)
            return channel.error();
        auto request_args = read_request_args(invoke);
        if (!request_args)
            return request_args.error();
        auto update = app().resources(invoke.webview_label)->get<UpdateResource>(*rid);
        if (!update)
            return update.error();

        DownloadOptions options;
        options.headers = (*update)->headers;
        // Headers given to this call take the place of the check's headers as a whole; the two
        // lists are not merged. Repeated names stay here, unlike in check().
        if (request_args->headers) {
            auto headers = to_http_headers(*request_args->headers);
            if (!headers)
                return headers.error();
            options.headers = std::move(*headers);
        }
        options.timeout = request_args->timeout;
        options.allow_insecure_transport = settings_.allow_insecure_transport;
        options.temporary_folder = temporary_folder();
        options.stop = stop;
        auto installer = download_installer(**update, options, settings_.pubkey,
                                            [&](const nlohmann::json& event) { channel->send(event); });
        if (!installer)
            return installer.error();
        // A stop may come after the last byte has arrived. The call then ends as cancelled, and no
        // installer is handed on for a page that is gone.
        if (stop.stop_requested())
            return make_error(std::string(kHttpCancelled));
        return Download{std::move(*update), std::move(*installer)};
    }

    Result<std::uint32_t> download(const bridge::Invoke& invoke, const std::stop_token& stop) const {
        auto fetched = fetch_installer(invoke, stop);
        if (!fetched)
            return fetched.error();
        // The installer moves into a resource of the web view, and the rid returned is what the
        // page later passes to install as `bytesRid`.
        return app()
            .resources(invoke.webview_label)
            ->add(std::make_shared<DownloadedInstaller>(std::move(fetched->installer)));
    }

    // These return only when the install failed.
    Error install_downloaded(const bridge::Invoke& invoke) const {
        auto update_rid = invoke.arg<std::uint32_t>("updateRid");
        if (!update_rid)
            return update_rid.error();
        auto bytes_rid = invoke.arg<std::uint32_t>("bytesRid");
        if (!bytes_rid)
            return bytes_rid.error();
        // Both rids are resolved in the same web view, and get() is asked for a type, so the two
        // cannot simply be swapped. The shared pointers keep both resources alive during the
        // install.
        auto resources = app().resources(invoke.webview_label);
        auto update = resources->get<UpdateResource>(*update_rid);
        if (!update)
            return update.error();
        auto downloaded = resources->get<DownloadedInstaller>(*bytes_rid);
        if (!downloaded)
            return downloaded.error();
        // An empty stop token never reports a stop, so this install is not cancelled when the page
        // goes.
        return install(**update, *(*downloaded)->file, {});
    }

    Error download_and_install(const bridge::Invoke& invoke, const std::stop_token& stop) const {
        auto fetched = fetch_installer(invoke, stop);
        if (!fetched)
            return fetched.error();
        return install(*fetched->update, *fetched->installer, stop);
    }

    Error install(const UpdateResource& update, const InstallerFile& installer,
                  const std::stop_token& stop) const {
        // The kind is settled before a folder is made, so a file of no known kind leaves nothing
        // new on disk.
        auto kind = detect_installer_kind(installer);
        if (!kind)
            return kind.error();
        const std::string version = update.version.to_string();
        auto folder =
            make_update_folder(temporary_folder(), update.product_name + "-" + version + "-updater-");
        if (!folder)
            return folder.error();
        auto launch = place_installer(installer, *kind, *folder, update.product_name, version);
        if (!launch)
            return launch.error();
        std::span<const std::string> passed_on(update.arguments);
        // subspan(1) needs at least one element. From {"app", "--hidden"} only "--hidden" is
        // passed on.
        if (!passed_on.empty())
            passed_on = passed_on.subspan(1); // without the program path
        launch->arguments = installer_arguments(launch->kind, settings_.install_mode, launch->installer,
                                                passed_on, update.installer_args);
        // A call whose page went, or a program on its way out, starts nothing.
        if (stop.stop_requested())
            return make_error(std::string(kHttpCancelled));
        // The download's own copy is of no use once the installer is in place.
        std::error_code ignored;
        // An error in removing the old folder is ignored, as a leftover copy is no reason to give
        // up the install. It has to come after place_installer(), which reads from that folder.
        std::filesystem::remove_all(installer.folder(), ignored);
        // The cleanup has to run before the installer starts and before _Exit(), which runs no
        // destructors and no atexit handlers. Beyond this point the call has no way to report an
        // error to the page.
        app().cleanup_before_exit();
        start_installer(*launch);
        // The installer replaces this program and starts it again; nothing else may run meanwhile.
        std::_Exit(0);
    }

    // The update metadata as JSON text, or none when no newer release is offered.
    Result<std::optional<std::string>> check(const bridge::Invoke& invoke,
                                             const std::stop_token& stop) const {
        auto request_args = read_request_args(invoke);
        if (!request_args)
            return request_args.error();
        auto proxy = invoke.arg<std::optional<std::string>>("proxy");
        if (!proxy)
            return proxy.error();
        auto target = invoke.arg<std::optional<std::string>>("target");
        if (!target)
            return target.error();

        auto given_headers = to_http_headers(request_args->headers.value_or(std::vector<HeaderPair>{}));
        if (!given_headers)
            return given_headers.error();
        // For the check a later header replaces an earlier one of the same name.
        HttpHeaders headers;
        // The names and values are moved out, so given_headers is not to be read after this loop.
        for (auto& [header_name, value] : *given_headers)
            set_header(headers, std::move(header_name), std::move(value));
        std::optional<std::string> proxy_url;
        // The proxy is parsed up front, so a malformed one fails the check before any request. The
        // normalized form serves both the requests and the stored update.
        if (*proxy) {
            auto parsed = Url::parse(**proxy);
            if (!parsed)
                return parsed.error();
            proxy_url = parsed->href();
        }
        // A given target serves both purposes unchanged: "custom" is put into the URL and is the
        // platform key too. Without one, Linux uses "linux" in the URL and looks up
        // "linux-x86_64".
        const std::string update_target = target->value_or(std::string(kUpdateTarget));
        const std::string platform_key =
            *target ? **target : std::string(kUpdateTarget) + "-" + std::string(kArchitecture);

        if (settings_.endpoints.empty())
            return make_error("Updater does not have any endpoints set.");
        // An install location that cannot be determined fails the check here, before an endpoint
        // is asked.
        auto executable = current_executable();
        if (!executable)
            return executable.error();
        if (!executable->has_parent_path())
            return make_error("Failed to determine updater package extract path.");

        const auto& context = app().context();
        HttpGetRequest request;
        // The request works on a copy, so the Accept header set next, which replaces one given by
        // the page, does not reach the headers stored for the download.
        request.headers = headers;
        set_header(request.headers, "Accept", "application/json");
        request.user_agent = kUserAgent;
        request.timeout = request_args->timeout;
        request.proxy = proxy_url;
        request.stop = stop;
        request.allow_insecure_redirects = settings_.allow_insecure_transport;
        const std::string version_text = encode_version(context.package().version.to_string());

        std::optional<Error> remembered;
        std::optional<std::pair<Manifest, nlohmann::ordered_json>> release;
        // The endpoints are tried in their configured order until one gives a manifest that can be
        // read. The request is reused with a new URL, so the timeout is handed to http_get()
        // afresh for each one.
        for (const auto& endpoint : settings_.endpoints) {
            // A URL that no longer parses once the placeholders are filled ends the check; the
            // next endpoint is not tried.
            auto url = Url::parse(endpoint_url(endpoint.href(), version_text, update_target));
            if (!url)
                return url.error();
            request.url = url->href();
            std::string body;
            bool reading_body = false;
            auto head = http_get(
                request, {.on_head =
                              [&](const HttpResponseHead& h) {
                                  // The flag is set along with the answer, so that a failure after
                                  // this point can be told from a request that got no usable
                                  // response. A 204 has no body to read.
                                  return reading_body = h.status >= 200 && h.status < 300 && h.status != 204;
                              },
                          .on_piece = [&](std::span<const std::uint8_t> piece) -> Result<void> {
                              // Reading stops at the cap: what a manifest needs is far less.
                              if (piece.size() > kMaxManifestBytes - body.size())
                                  return make_error("the update manifest is larger than the limit of " +
                                                    std::to_string(kMaxManifestBytes) + " bytes");
                              // The body stays within the cap, so the subtraction above cannot
                              // wrap. With 1048000 bytes held, a piece of 576 still fits and one
                              // of 577 fails.
                              body.append(piece.begin(), piece.end());
                              return {};
                          }});
            // A request that failed lets the next endpoint try; a body that could not be read is this
            // endpoint's answer, and ends the check. So does a stop.
            if (!head && (reading_body || stop.stop_requested()))
                return head.error();
            if (!head) {
                remembered = head.error();
                continue;
            }
            // Another status moves on without an error of its own, and one remembered earlier
            // stays. If the first endpoint cannot be reached and the second answers 404, the check
            // reports the failure of the first.
            if (head->status < 200 || head->status >= 300)
                continue;
            // 204 is a definite "no update": the remaining endpoints are not asked, and errors of
            // earlier ones are dropped.
            if (head->status == 204)
                return std::optional<std::string>();
            // Text that is not JSON ends the check, while JSON that is not a valid manifest lets
            // the next endpoint try. The ordered type keeps the members in the order received.
            auto parsed = parse_json<nlohmann::ordered_json>(body);
            if (!parsed)
                return make_error(decoding_error(parsed.error().message));
            nlohmann::ordered_json raw = std::move(*parsed);
            auto manifest = read_manifest(nlohmann::json(raw));
            if (!manifest) {
                remembered = manifest.error();
                continue;
            }
            // A good manifest clears the errors of the endpoints before it; otherwise the test
            // behind the loop would fail the check in spite of it.
            remembered.reset();
            release.emplace(std::move(*manifest), std::move(raw));
            break;
        }
        if (remembered)
            return *remembered;
        if (!release)
            return make_error("Could not fetch a valid release JSON from the remote");

        auto& [manifest, raw] = *release;
        // An equal or older version is no update. This comes before the package lookup, so a
        // manifest without this platform is an error only when its version is newer.
        if (!(manifest.version > context.package().version))
            return std::optional<std::string>();
        auto package = manifest.package_for(platform_key);
        if (!package)
            return package.error();
        std::optional<std::string> date_text;
        // The date is formatted before the resource is made, so one that cannot be written out
        // fails the check and leaves nothing in the web view.
        if (manifest.pub_date) {
            auto text = manifest.pub_date->to_rfc3339();
            if (!text)
                return make_error("Failed to format date");
            date_text = std::move(*text);
        }

        auto update = std::make_shared<UpdateResource>();
        update->current_version = context.identity().version;
        update->version = manifest.version;
        update->date = manifest.pub_date;
        update->body = manifest.notes;
        // A copy, because `raw` is still needed: the metadata takes the original by move further
        // down.
        update->raw_json = raw;
        update->download_url = std::move(package->url);
        update->signature = std::move(package->signature);
        update->target = update_target;
        update->headers = std::move(headers);
        update->proxy = proxy_url;
        update->installer_args = settings_.installer_args;
        // The arguments recorded at start-up travel with the update, so that install can pass them
        // on to the installer.
        update->arguments = arguments_;
        update->product_name = context.identity().product_name;
        const std::uint32_t rid = app().resources(invoke.webview_label)->add(update);

        nlohmann::ordered_json metadata;
        metadata["rid"] = rid;
        metadata["currentVersion"] = update->current_version;
        metadata["version"] = update->version.to_string();
        // A default-constructed value is JSON null, so `date` and `body` appear in the metadata
        // even when the manifest has none.
        metadata["date"] = date_text ? nlohmann::ordered_json(*date_text) : nlohmann::ordered_json();
        metadata["body"] = update->body ? nlohmann::ordered_json(*update->body) : nlohmann::ordered_json();
        metadata["rawJson"] = std::move(raw);
        // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler
        // would throw. The -1 keeps the text on one line.
        return std::optional<std::string>(
            metadata.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }

    // Both are set in init() and read by the task threads without a lock, so they must not change
    // once commands are accepted.
    UpdaterSettings settings_;
    std::vector<std::string> arguments_;
    // Last: its threads use everything above, and end before it goes.
    UpdaterTasks tasks_{kMaxUpdateRequests};
};

} // namespace

// The class is local to this source, so the shell gets it as a plain Service and owns it from here
// on.
std::unique_ptr<shell::Service> make_service() {
    return std::make_unique<UpdaterService>();
}

} // namespace kovel::services::updater
