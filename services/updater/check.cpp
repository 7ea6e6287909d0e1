/*
 * Decides whether a newer release is on offer and packs what is needed to install it.
 * check_for_update first settles headers, proxy, target and endpoints, then fetch_release walks
 * the endpoints until one gives a release, a definite "no update" or an error that ends the check.
 * A strictly newer version goes through make_offer, which moves the raw JSON, the chosen package
 * and the request's settings into a shared UpdateResource. offer_metadata later turns that offer
 * into JSON, once a resource id is known.
 */
#include "services/updater/check.hpp"

#include "common/json.hpp"
#include "common/text.hpp"
#include "http/http_client.hpp"
#include "platform/process.hpp"
#include "services/updater/manifest.hpp"
#include "services/updater/target.hpp"

#include <span>

namespace kovel::services::updater {
namespace {

// Control characters, "+" and non-ASCII bytes become %XX, so that build metadata survives in a URL.
std::string encode_version(std::string_view version) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : version) {
        // Plain char may be signed, so a byte such as 0xC3 would be negative, pass for a control
        // character and index kHex out of bounds when shifted.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '+') {
            // "+" is 0x2B, so the digits are kHex[2] and kHex[11], and "1.2.0+5" becomes
            // "1.2.0%2B5".
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

// A parsed URL keeps braces percent-encoded in its path and as they are in its query, so each
// placeholder is looked for in both forms.
std::string endpoint_url(std::string url, std::string_view version, std::string_view target) {
    // One URL can hold both forms, so both passes run whatever the first one finds. The version
    // must arrive already encoded, since it is inserted here as it stands.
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

// The manifest's request, the same for every endpoint but its address.
HttpGetRequest manifest_request(const HttpHeaders& headers, const CheckRequest& request,
                                const std::optional<std::string>& proxy_url, bool allow_insecure_redirects,
                                const std::stop_token& stop) {
    HttpGetRequest manifest_request;
    manifest_request.headers = headers;
    // Set after the caller's headers are copied in, so this value wins over an Accept header of
    // theirs. It goes into the request's own copy, so the headers kept for the offer do not gain
    // it.
    set_header(manifest_request.headers, "Accept", "application/json");
    manifest_request.user_agent = kUserAgent;
    manifest_request.timeout = request.timeout;
    manifest_request.proxy = proxy_url;
    manifest_request.stop = stop;
    manifest_request.allow_insecure_redirects = allow_insecure_redirects;
    return manifest_request;
}

// A manifest as read, with the JSON it came in (which page script receives whole).
using Release = std::pair<Manifest, nlohmann::ordered_json>;

// Asks the endpoints in order for the release; none when one answers that there is no update (204).
Result<std::optional<Release>> fetch_release(const std::vector<Url>& endpoints,
                                             HttpGetRequest& manifest_request, std::string_view version_text,
                                             std::string_view update_target, const std::stop_token& stop) {
    // The latest failure that let the loop go on. It is returned only when no endpoint settles the
    // check.
    std::optional<Error> remembered;
    for (const auto& endpoint : endpoints) {
        // The same request object serves each endpoint and only its address changes. An address
        // that does not parse once its placeholders are filled ends the whole check instead of
        // moving on to the next endpoint.
        manifest_request.url =
            TRY(Url::parse(endpoint_url(endpoint.href(), version_text, update_target))).href();
        std::string body;
        // Tells a failure before the body from one during it, because http_get reports both as an
        // error. It starts false again for each endpoint.
        bool reading_body = false;
        auto head = http_get(manifest_request,
                             {.on_head =
                                  [&](const HttpResponseHead& h) {
                                      // Assigns and returns in one step: a 204 or a status outside
                                      // 200-299 has no manifest worth reading, so the flag stays
                                      // false for it.
                                      return reading_body =
                                                 h.status >= 200 && h.status < 300 && h.status != 204;
                                  },
                              .on_piece = [&](std::span<const std::uint8_t> piece) -> Result<void> {
                                  // Reading stops at the cap: what a manifest needs is far less.
                                  if (piece.size() > kMaxManifestBytes - body.size())
                                      return make_error("the update manifest is larger than the limit of " +
                                                        std::to_string(kMaxManifestBytes) + " bytes");
                                  // The test above keeps body.size() at or below
                                  // kMaxManifestBytes, so its subtraction cannot wrap around on
                                  // the next piece.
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
        // A refusal such as 404 is not remembered: if every endpoint answers so, the general
        // message at the end is returned, but an earlier connection error would still be reported.
        if (head->status < 200 || head->status >= 300)
            continue;
        if (head->status == 204)
            return std::optional<Release>();
        // A successful answer that is not JSON ends the check, while valid JSON that read_manifest
        // rejects lets the next endpoint try.
        auto parsed = parse_json<nlohmann::ordered_json>(body);
        if (!parsed)
            return make_error(decoding_error(parsed.error().message));
        nlohmann::ordered_json raw = std::move(*parsed);
        // The manifest is read from a converted copy, so the ordered original keeps the server's
        // key order for page script.
        auto manifest = read_manifest(nlohmann::json(raw));
        if (!manifest) {
            remembered = manifest.error();
            continue;
        }
        return std::optional<Release>(Release(std::move(*manifest), std::move(raw)));
    }
    if (remembered)
        return *remembered;
    return make_error("Could not fetch a valid release JSON from the remote");
}

// What the check's request carries over into the update it offers.
struct OfferedFor {
    // The target as used in the endpoint address, not the platform key that picked the package.
    std::string target;
    HttpHeaders headers;
    std::optional<std::string> proxy;
    std::vector<std::string> installer_args;
    std::vector<std::string> arguments; // the process's, for the installer
};

Result<std::optional<UpdateOffer>> make_offer(const Manifest& manifest, nlohmann::ordered_json raw,
                                              Package package, OfferedFor request,
                                              const config::AppContext& context) {
    UpdateOffer offer;
    // The date is formatted before the resource is built, so a date that cannot be written fails
    // the offer early. A manifest without a date leaves date_text empty.
    if (manifest.pub_date) {
        auto text = manifest.pub_date->to_rfc3339();
        if (!text)
            return make_error("Failed to format date");
        offer.date_text = std::move(*text);
    }
    auto update = std::make_shared<UpdateResource>();
    update->current_version = context.identity().version;
    update->version = manifest.version;
    update->date = manifest.pub_date;
    update->body = manifest.notes;
    update->raw_json = std::move(raw);
    update->download_url = std::move(package.url);
    update->signature = std::move(package.signature);
    update->target = std::move(request.target);
    update->headers = std::move(request.headers);
    update->proxy = std::move(request.proxy);
    update->installer_args = std::move(request.installer_args);
    update->arguments = std::move(request.arguments);
    update->product_name = context.identity().product_name;
    offer.update = std::move(update);
    return std::optional<UpdateOffer>(std::move(offer));
}

} // namespace

Result<std::optional<UpdateOffer>> check_for_update(const CheckRequest& request,
                                                    const UpdaterSettings& settings,
                                                    const config::AppContext& context,
                                                    std::vector<std::string> arguments,
                                                    const std::stop_token& stop) {
    // Absent headers count as an empty list, and one that cannot be converted ends the check
    // before any request is sent.
    auto given_headers = TRY(to_http_headers(request.headers.value_or(std::vector<HeaderPair>{})));
    // For the check a later header replaces an earlier one of the same name.
    HttpHeaders headers;
    for (auto& [header_name, value] : given_headers)
        set_header(headers, std::move(header_name), std::move(value));
    std::optional<std::string> proxy_url;
    // The proxy is parsed once here, and the same normalized text serves the manifest request and
    // the offer.
    if (request.proxy)
        proxy_url = TRY(Url::parse(*request.proxy)).href();
    // Two names are derived: update_target fills the address placeholder, platform_key looks up
    // the package. A caller's target is used unchanged for both; otherwise the key gets "-" and
    // the architecture appended.
    const std::string update_target = request.target.value_or(std::string(kUpdateTarget));
    const std::string platform_key =
        request.target ? *request.target : std::string(kUpdateTarget) + "-" + std::string(kArchitecture);

    if (settings.endpoints.empty())
        return make_error("Updater does not have any endpoints set.");
    if (!TRY(platform::executable_file()).has_parent_path())
        return make_error("Failed to determine updater package extract path.");

    // Needs a name of its own because fetch_release takes it by reference and rewrites its
    // address.
    auto manifest_request_for_endpoints =
        manifest_request(headers, request, proxy_url, settings.allow_insecure_transport, stop);
    auto release =
        TRY(fetch_release(settings.endpoints, manifest_request_for_endpoints,
                          encode_version(context.package().version.to_string()), update_target, stop));
    if (!release)
        return std::optional<UpdateOffer>();
    auto& [manifest, raw] = *release;
    // Equal or older versions give no offer: with 1.4.0 running, a manifest for 1.4.0 or 1.3.9
    // yields none.
    if (!(manifest.version > context.package().version))
        return std::optional<UpdateOffer>();
    // The package is looked up only after the version test, so a manifest lacking this platform is
    // an error only when its release is newer. Headers and proxy can be moved because the request
    // holds copies.
    return make_offer(manifest, std::move(raw), TRY(manifest.package_for(platform_key)),
                      {.target = update_target,
                       .headers = std::move(headers),
                       .proxy = std::move(proxy_url),
                       .installer_args = settings.installer_args,
                       .arguments = std::move(arguments)},
                      context);
}

bridge::JsonText offer_metadata(const UpdateOffer& offer, std::uint32_t rid) {
    // The offer must hold an update, as the pointer is followed without a test.
    const UpdateResource& update = *offer.update;
    nlohmann::ordered_json metadata;
    metadata["rid"] = rid;
    metadata["currentVersion"] = update.current_version;
    metadata["version"] = update.version.to_string();
    // A missing date or body is written as null, so both keys are present in every result.
    metadata["date"] = offer.date_text ? nlohmann::ordered_json(*offer.date_text) : nlohmann::ordered_json();
    metadata["body"] = update.body ? nlohmann::ordered_json(*update.body) : nlohmann::ordered_json();
    metadata["rawJson"] = update.raw_json;
    // Written compactly, with invalid UTF-8 replaced by U+FFFD; the library's default handler
    // would throw on such bytes.
    return {metadata.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
}

} // namespace kovel::services::updater
