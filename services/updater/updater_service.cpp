/*
 * Runs the page's update calls, each as a task started through tasks_ under the calling web view's
 * label. A check stores the update it finds among that web view's resources and puts the id into
 * the metadata. A download turns that id into an installer stored under a second id, and an
 * install takes both; download_and_install goes from the first id straight to installing. The
 * settings and arguments read in init serve the later calls.
 */
#include "bridge/command_table.hpp"
#include "http/http_client.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "services/info/info.hpp"
#include "services/updater/check.hpp"
#include "services/updater/download.hpp"
#include "services/updater/install.hpp"
#include "services/updater/request_options.hpp"
#include "services/updater/settings.hpp"
#include "services/updater/target.hpp"
#include "services/updater/tasks.hpp"
#include "services/updater/updater.hpp"
#include "shell/app.hpp"

#include <stop_token>

namespace kovel::services::updater {
namespace {

using Headers = std::optional<std::vector<HeaderPair>>;
using Milliseconds = std::optional<std::uint64_t>;

class UpdaterService final : public shell::AppAwareService {
public:
    // Members are destroyed only after this body, so the tasks are told to stop while settings_
    // and arguments_ still exist, even if no Exit event came first.
    ~UpdaterService() override { tasks_.stop_all(); }

    std::string_view name() const override { return "updater"; }

    Result<void> init(shell::AppHandle app, const nlohmann::json* settings) override {
        // Settings that do not parse end init here, before the base class has been initialised.
        settings_ = TRY(parse_settings(settings));
        arguments_ = platform::process_arguments();
        return AppAwareService::init(std::move(app), settings);
    }

    // A page that goes takes its calls with it: their transfers end with an error.
    void on_window_event(shell::Window& window, shell::WindowEvent& event) override {
        // Stops only the tasks of this window's label, the one commands() started them under;
        // calls from other windows go on.
        if (std::holds_alternative<shell::window_event::NewDocument>(event) ||
            std::holds_alternative<shell::window_event::Destroyed>(event))
            tasks_.stop(window.label());
    }

    // Nothing of the updater outlives the program's event loop.
    void on_run_event(shell::RunEvent event) override {
        if (event == shell::RunEvent::Exit)
            tasks_.stop_all();
    }

    // These wait for as long as a server, or the user asked to authenticate an install, likes: each gets
    // a thread of its own, on which its arguments are read as well.
    std::vector<bridge::Command> commands() override {
        using Commands = bridge::CommandTable<const UpdaterService, const std::stop_token&>;
        // Static because the handlers below keep references to its rows, which must stay valid
        // long after this function returns. The service itself is not in the table: bind_each adds
        // it.
        static const Commands commands(
            bridge::RunsOn::OwnTask,
            {
                {"check", {"headers", "timeout", "proxy", "target"}, &UpdaterService::check},
                {"download", {"rid", "onEvent", "headers", "timeout"}, &UpdaterService::download},
                {"install", {"updateRid", "bytesRid"}, &UpdaterService::install},
                {"download_and_install",
                 {"rid", "onEvent", "headers", "timeout"},
                 &UpdaterService::download_and_install},
            });
        return commands.bind_each([this](const Commands::Row& row) {
            return [this, &row](const bridge::Invoke& invoke) {
                // The task gets its own copy of invoke, since the handler's reference may be gone
                // by the time the thread runs.
                auto started =
                    tasks_.start(invoke.webview_label, [this, &row, invoke](const std::stop_token& stop) {
                        row.run(*this, invoke, stop);
                    });
                // A call that could not be started has no task to answer it, so the page gets its
                // rejection here.
                if (!started)
                    invoke.reject(started.error().message);
            };
        });
    }

private:
    // The update metadata, or none when no newer release is offered.
    Result<std::optional<bridge::JsonText>> check(const bridge::Invoke& invoke, const std::stop_token& stop,
                                                  Headers headers, Milliseconds timeout,
                                                  std::optional<std::string> proxy,
                                                  std::optional<std::string> target) const {
        CheckRequest request{std::move(headers), request_timeout(timeout), std::move(proxy),
                             std::move(target)};
        auto offer = TRY(check_for_update(request, settings_, app().context(), arguments_, stop));
        // No offer is a success with an empty value, so a page can tell it from a failed check,
        // which TRY has already returned as an error.
        if (!offer)
            return std::optional<bridge::JsonText>();
        // The id that add returns is the one the page later passes back as rid or updateRid.
        return std::optional(
            offer_metadata(*offer, app().resources(invoke.webview_label)->add(offer->update)));
    }

    // Returns the id of the stored installer, which install expects as bytesRid. The update is not
    // stored with it, so the page has to keep both ids.
    Result<std::uint32_t> download(const bridge::Invoke& invoke, const std::stop_token& stop,
                                   std::uint32_t rid, bridge::ChannelId on_event, Headers headers,
                                   Milliseconds timeout) const {
        auto fetched = TRY(fetch_installer(invoke, stop, rid, on_event, std::move(headers), timeout));
        return app()
            .resources(invoke.webview_label)
            ->add(std::make_shared<DownloadedInstaller>(std::move(fetched.installer)));
    }

    // These return only when the install failed, or when a Debian package was installed and the program
    // is on its way to a restart.
    Result<void> download_and_install(const bridge::Invoke& invoke, const std::stop_token& stop,
                                      std::uint32_t rid, bridge::ChannelId on_event, Headers headers,
                                      Milliseconds timeout) const {
        auto fetched = TRY(fetch_installer(invoke, stop, rid, on_event, std::move(headers), timeout));
        // The local fetched owns the file and shares the update until the install returns. Nothing
        // is added to the resources, so the page gets no id for this file.
        return install_update(*fetched.update, *fetched.installer, settings_.install_mode, stop, hooks());
    }

    Result<void> install(const bridge::Invoke& invoke, const std::stop_token& stop, std::uint32_t update_rid,
                         std::uint32_t bytes_rid) const {
        // Both ids are looked up among the calling web view's resources, and a failed look-up ends
        // the call before anything is installed.
        auto resources = app().resources(invoke.webview_label);
        auto update = TRY(resources->get<UpdateResource>(update_rid));
        auto downloaded = TRY(resources->get<DownloadedInstaller>(bytes_rid));
        return install_update(*update, *downloaded->file, settings_.install_mode, stop, hooks());
    }

    // The hooks capture this, so they may be called only while the service exists. The tasks that
    // use them end before its members go.
    InstallHooks hooks() const {
        return {
            .before_exit = [this] { app().cleanup_before_exit(); },
            .restart = [this] { info::restart_program(app()); },
        };
    }

    // What a finished fetch hands over: the update stays shared with the web view's resources,
    // while the installer has one owner, which either stores it or installs it.
    struct Download {
        std::shared_ptr<UpdateResource> update;
        std::unique_ptr<InstallerFile> installer;
    };

    // The download half that "download" and "download_and_install" share.
    Result<Download> fetch_installer(const bridge::Invoke& invoke, const std::stop_token& stop,
                                     std::uint32_t rid, bridge::ChannelId on_event, Headers headers,
                                     Milliseconds timeout) const {
        auto channel = app().channel(invoke.webview_label, on_event);
        auto update = TRY(app().resources(invoke.webview_label)->get<UpdateResource>(rid));
        DownloadOptions options;
        // Headers from the page replace those of the update and are not merged with them. If the
        // update has two and the page passes one, only that one is sent; an empty list counts as
        // given and sends none of the update's.
        options.headers = headers ? TRY(to_http_headers(*headers)) : update->headers;
        options.timeout = request_timeout(timeout);
        options.allow_insecure_transport = settings_.allow_insecure_transport;
        options.temporary_folder = platform::temporary_folder();
        options.stop = stop;
        // The callback refers to the local channel, so it may run only until download_installer
        // returns.
        auto installer = TRY(download_installer(*update, options, settings_.pubkey,
                                                [&](const nlohmann::json& event) { channel.send(event); }));
        // The stop can arrive just as the transfer completes. Without this check the file would
        // still be stored, or even installed, for a page that is gone.
        if (stop.stop_requested())
            return cancelled_error();
        return Download{std::move(update), std::move(installer)};
    }

    // This and arguments_ are written in init only. The commands see the service as const, so
    // parallel tasks can read both without a lock.
    UpdaterSettings settings_;
    std::vector<std::string> arguments_;
    // Last: its threads use everything above, and end before it goes.
    UpdaterTasks tasks_{kMaxUpdateRequests};
};

} // namespace

std::unique_ptr<shell::Service> make_service() {
    return std::make_unique<UpdaterService>();
}

} // namespace kovel::services::updater
