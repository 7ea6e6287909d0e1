/*
 * Streams an installer over HTTP into an InstallerFile, feeding the same pieces to the signature
 * verifier and the event sink. The signature can be judged only after the last byte, so the file
 * stays owned by this function until then. A return before that point destroys the InstallerFile,
 * whose destructor removes the folder and the partial file.
 */
#include "services/updater/download.hpp"

#include "common/minisign.hpp"
#include "http/http_client.hpp"

#include <charconv>

namespace kovel::services::updater {
namespace {

// Gives null instead of an error when the header is absent, empty, too large for 64 bits or not
// digits to its end: "1024" gives 1024, "1024x" gives null. The value is only reported in the
// Started event, not compared with the bytes received.
nlohmann::json content_length(const HttpResponseHead& head) {
    const std::string* text = head.header("Content-Length");
    std::uint64_t length = 0;
    if (!text || text->empty())
        return nullptr;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), length);
    if (error != std::errc() || end != text->data() + text->size())
        return nullptr;
    return length;
}

} // namespace

Result<std::unique_ptr<InstallerFile>> download_installer(const UpdateResource& update,
                                                          const DownloadOptions& options,
                                                          std::string_view public_key,
                                                          const DownloadEventSink& on_event) {
    if (update.download_url.scheme() != "https" && !options.allow_insecure_transport)
        return make_error(std::string(kInsecureDownloadUrl));
    HttpGetRequest request;
    request.url = update.download_url.href();
    request.headers = options.headers;
    set_header(request.headers, "Accept", "application/octet-stream");
    request.user_agent = kUserAgent;
    request.timeout = options.timeout;
    request.proxy = update.proxy;
    request.stop = options.stop;
    // The scheme check above sees only the first URL; this carries the same rule to the redirects.
    request.allow_insecure_redirects = options.allow_insecure_transport;

    const std::string version = update.version.to_string();
    auto file = InstallerFile::create(
        options.temporary_folder, update.product_name + "-" + version + "-updater-", "installer.download");
    if (!file)
        return file.error();
    MinisignVerifier verifier(public_key, update.signature);
    nlohmann::json length;
    bool started = false;
    // Both callbacks capture locals by reference, so they must not outlive this call.
    auto head =
        http_get(request, {.on_head =
                               [&](const HttpResponseHead& h) {
                                   length = content_length(h);
                                   return h.status >= 200 && h.status < 300;
                               },
                           .on_piece = [&](std::span<const std::uint8_t> piece) -> Result<void> {
                               // Started goes out once, with the first piece, and carries the
                               // length that on_head stored before.
                               if (!started) {
                                   started = true;
                                   on_event({{"event", "Started"}, {"data", {{"contentLength", length}}}});
                               }
                               // Writing comes first: a failed write returns before the hash and
                               // the Progress event, so Progress counts only bytes that are in the
                               // file.
                               if (auto written = (*file)->append(piece); !written)
                                   return written;
                               verifier.update(piece);
                               on_event({{"event", "Progress"}, {"data", {{"chunkLength", piece.size()}}}});
                               return {};
                           }});
    if (!head)
        return head.error();
    // on_head's verdict is not itself an error, so the status is tested again here to name it in
    // the message.
    if (head->status < 200 || head->status >= 300)
        return make_error("`Download request failed with status: " + http_status_text(head->status) + "`");
    // Finished means that the transfer has ended, not that the installer is accepted: the
    // signature check after it can still fail.
    on_event({{"event", "Finished"}});
    if (auto verified = verifier.finish(); !verified)
        return verified.error();
    return std::move(*file);
}

} // namespace kovel::services::updater
