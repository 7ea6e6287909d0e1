/*
 * Saves what a web context downloads and tells the user how each download ended. A state object is
 * attached to the download when it starts, and the later handlers for destination, failure and end
 * all read it from there. Its `failed` flag links them, so that one download does not produce two
 * messages. Separately, a policy handler turns a page that WebKit cannot display into a download,
 * which then takes the same path.
 */
#include "shell/gtk/downloads.hpp"

#include "platform/folders.hpp"
#include "shell/browsing/downloads.hpp"

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

namespace kovel::shell::gtk {
namespace {

constexpr const char* kDownloadKey = "kovel-download";

std::filesystem::path download_folder() {
    // Without a configured download folder, the fallback is "Downloads" in the home folder.
    if (auto folder = platform::user_folder(platform::UserFolder::Download))
        return *folder;
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

// One download, from its first signal to its last.
struct Download {
    std::shared_ptr<UserNotifier> notify;
    std::filesystem::path file; // empty until the file is made
    // Needed because WebKit emits "finished" after "failed" as well; without it a failed download
    // would also be announced as finished.
    bool failed = false;

    std::string name() const { return file.filename().string(); }

    // Removes the reserved file only if nothing was written to it, so partial data stays on disk.
    // If the file is already gone, `file_size` returns its error value, which is not 0, and
    // nothing is removed.
    void forget_empty_file() const {
        std::error_code ignored;
        if (!file.empty() && std::filesystem::file_size(file, ignored) == 0)
            std::filesystem::remove(file, ignored);
    }
};

// Valid only after `on_download_started` has attached the state, which it does before it connects
// the handlers that call this.
Download& state_of(WebKitDownload* download) {
    return *static_cast<Download*>(g_object_get_data(G_OBJECT(download), kDownloadKey));
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
    Download& state = state_of(download);
    std::filesystem::path folder = download_folder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    auto file =
        browsing::reserve_download_file(folder, browsing::safe_download_name(suggested ? suggested : ""));
    if (!file) {
        // Set before the cancel, because cancelling leads to `on_failed`, which must find that the
        // user has already been told.
        state.failed = true;
        (*state.notify)("Download failed", file.error().message);
        webkit_download_cancel(download);
        return TRUE;
    }
    state.file = *file;
    // The empty file made above holds the name; the download may replace it.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, file->c_str());
    return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
    Download& state = state_of(download);
    // Reads the old value and sets the flag in one step: the old value decides about a message
    // here, the new one silences `on_finished`.
    bool already_told = std::exchange(state.failed, true);
    state.forget_empty_file();
    // A cancellation by the user needs no message. Otherwise the text is, for example,
    // "report.pdf: " and the error, or the error alone if no file was reserved.
    if (!already_told &&
        !g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
        (*state.notify)("Download failed",
                        (state.file.empty() ? std::string() : state.name() + ": ") + error->message);
}

void on_finished(WebKitDownload* download, gpointer) {
    const Download& state = state_of(download);
    if (!state.failed)
        (*state.notify)("Download finished", state.name() + " is in " + state.file.parent_path().string());
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    // Each download holds its own share of the notifier, so the notifier lasts until the last
    // download is gone.
    auto* state = new Download{*static_cast<std::shared_ptr<UserNotifier>*>(data), {}, false};
    g_object_set_data_full(G_OBJECT(download), kDownloadKey, state,
                           [](gpointer held) { delete static_cast<Download*>(held); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

gboolean on_response_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                            gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // Only the window's main document counts; an image or an embedded frame of an unsupported type
    // is left to the default handling.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response) ||
        webkit_response_policy_decision_is_mime_type_supported(response))
        return FALSE;
    webkit_policy_decision_download(decision);
    return TRUE;
}

} // namespace

void save_downloads(WebKitWebContext* context, UserNotifier notify) {
    // The signal connection owns this heap-allocated pointer and frees it when the handler is
    // disconnected or the context goes away.
    g_signal_connect_data(
        context, "download-started", G_CALLBACK(on_download_started),
        new std::shared_ptr<UserNotifier>(std::make_shared<UserNotifier>(std::move(notify))),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<UserNotifier>*>(data); },
        GConnectFlags(0));
}

void download_unshowable_pages(WebKitWebView* web_view) {
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_response_policy), nullptr);
}

} // namespace kovel::shell::gtk
