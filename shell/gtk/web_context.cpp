/*
 * Builds the WebKit context that web views run in: where site data and cookies are stored, whether
 * web processes are sandboxed, and spell checking. A probe starts bwrap in the background, and
 * making the context collects its result, waiting if necessary. When storage or the sandbox is not
 * available the context is still made, with a message on standard error.
 */
#include "shell/gtk/web_context.hpp"

#include "platform/folders.hpp"
#include "shell/gtk/startup_trace.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/wait.h>
#include <vector>

namespace kovel::shell::gtk {

// Starts the trial without waiting for it. A missing launcher or a failed start is recorded in
// `reason_` at once, with `child_` left at 0.
SandboxProbe::SandboxProbe() {
    GCharPtr launcher(g_find_program_in_path("bwrap"));
    if (!launcher) {
        reason_ = "bubblewrap (bwrap) is not installed";
        return;
    }
    // The namespaces WebKit asks for; without user namespaces (or a setuid launcher) this fails as
    // WebKit's own launch would.
    const char* argv[] = {
        launcher.get(), "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "--dev", "/dev",
        "true",         nullptr};
    GErrorPtr error;
    GError* raw_error = nullptr;
    // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for waitpid in usable(); without it GLib would
    // see to the child itself and its exit status could not be read.
    if (!g_spawn_async(
            nullptr, const_cast<char**>(argv), nullptr,
            GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, &child_, &raw_error)) {
        error.reset(raw_error);
        reason_ = std::string("bwrap cannot be started: ") + error->message;
        child_ = 0;
    }
}

// Collects a trial that nobody asked about, so that it does not stay behind as a zombie process.
SandboxProbe::~SandboxProbe() {
    std::string ignored;
    usable(ignored);
}

// The first call may block until the child ends. It then sets `child_` to 0, so later calls only
// repeat the stored result.
bool SandboxProbe::usable(std::string& reason) {
    if (child_ != 0) {
        int status = 0;
        pid_t ended = 0;
        do
            ended = waitpid(child_, &status, 0);
        while (ended < 0 && errno == EINTR);
        g_spawn_close_pid(child_);
        child_ = 0;
        // Only a normal exit with code 0 counts as success; a signal, another code or a failed
        // wait does not.
        if (ended < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            reason_ = "this system does not let bwrap create namespaces";
    }
    reason = reason_;
    return reason_.empty();
}

GObjectPtr<WebKitWebContext> make_web_context(const std::string& data_folder, SandboxProbe& sandbox) {
    auto data_root = platform::data_folder();
    auto cache_root = platform::cache_folder();
    GObjectPtr<WebKitWebsiteDataManager> data;
    std::string cookie_file;
    // Both folders are needed: if either is missing, nothing is stored on disk and `cookie_file`
    // stays empty, which also skips the cookie storage below.
    if (data_root && cache_root) {
        const auto data_dir = *data_root / data_folder;
        data = adopt(webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                     "base-cache-directory",
                                                     (*cache_root / data_folder).c_str(), nullptr));
        cookie_file = (data_dir / "cookies.sqlite").string();
    } else {
        // Without a home folder nothing can be kept: the session lasts as long as the program.
        std::fprintf(stderr, "Kovel Connect: nothing of the web pages is kept after the program ends: %s\n",
                     (data_root ? cache_root.error() : data_root.error()).message.c_str());
        data = adopt(webkit_website_data_manager_new_ephemeral());
    }
    auto context = adopt(webkit_web_context_new_with_website_data_manager(data.get()));
    trace_startup(context.get());

    // WebKit keeps cookies in memory unless told where to store them.
    if (!cookie_file.empty())
        webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context.get()),
                                                     cookie_file.c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    std::string reason;
    // The sandbox has to be set before the context starts its first web process, which is why the
    // result is awaited here.
    if (sandbox.usable(reason))
        webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
    else
        std::fprintf(stderr, "Kovel Connect: web pages run without a sandbox: %s\n", reason.c_str());

    webkit_web_context_set_spell_checking_enabled(context.get(), TRUE);
    return context;
}

void use_spell_checking_languages(WebKitWebContext* context) {
    // "de_DE.UTF-8", "de_DE", "de", "C": the forms a dictionary can be named by.
    std::vector<const char*> languages;
    for (const char* const* name = g_get_language_names(); *name; ++name) {
        std::string_view language(*name);
        // For a German UTF-8 locale this keeps "de_DE" and "de" and drops the forms with an
        // encoding, as well as the "C" that ends GLib's list.
        if (language != "C" && language != "POSIX" && language.find_first_of(".@") == std::string_view::npos)
            languages.push_back(*name);
    }
    if (languages.empty())
        return;
    // WebKit expects a null-terminated array. The pointers are borrowed from GLib's list, not
    // copied.
    languages.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, languages.data());
}

} // namespace kovel::shell::gtk
