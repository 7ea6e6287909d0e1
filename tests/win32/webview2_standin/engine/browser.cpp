#include "engine/browser.hpp"

#include "engine/page.hpp"
#include "runtime.hpp"

#include <algorithm>
#include <filesystem>
#include <thread>

namespace kovel::standin::engine {

void Browser::start(BrowserLaunch launch, std::function<void(std::shared_ptr<Browser>, std::string)> done) {
    std::thread([launch = std::move(launch), done = std::move(done)]() mutable {
        auto browser = std::make_shared<Browser>();
        browser->language_ = launch.language;
        browser->downloads_in_progress_ = launch.user_data_folder + L"\\Downloads in progress";
        BrowserEndpoint endpoint;
        std::string error;
        if (start_browser(launch, endpoint, error))
            browser->devtools_ = DevTools::connect(endpoint.port, endpoint.path, error);
        post([browser, error, done = std::move(done)]() mutable {
            if (!browser->devtools_)
                return done(nullptr, error);
            browser->watch_targets();
            done(std::move(browser), {});
        });
    }).detach();
}

// Windows that pages open start held, so that the host decides before they run; the engine's own pages
// made here start held too and run at once. A page's process that ends is that page's failure.
void Browser::watch_targets() {
    std::weak_ptr<Browser> alive = weak_from_this();
    devtools_->listen({}, "Target.attachedToTarget", [alive](const Json& params) {
        auto self = alive.lock();
        // The sessions this library attaches itself come through here too, not held.
        if (!self || !params.value("waitingForDebugger", false))
            return;
        const std::string session = params.value("sessionId", std::string());
        const Json info = params.value("targetInfo", Json::object());
        auto opener = self->pages_.find(info.value("openerId", std::string()));
        auto page = opener == self->pages_.end() ? nullptr : opener->second.lock();
        if (page && info.value("type", std::string()) == "page")
            return page->popup_attached(session, info.value("targetId", std::string()));
        self->devtools_->send("Runtime.runIfWaitingForDebugger", Json::object(), session);
        self->devtools_->send("Target.detachFromTarget", {{"sessionId", session}});
    });
    devtools_->listen({}, "Target.targetCrashed", [alive](const Json& params) {
        auto self = alive.lock();
        if (!self)
            return;
        auto found = self->pages_.find(params.value("targetId", std::string()));
        if (auto page = found == self->pages_.end() ? nullptr : found->second.lock())
            page->process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    });
    // Downloads are the host's to place: the engine saves each under its id, and the page moves it where
    // the host said once it is complete.
    devtools_->listen({}, "Browser.downloadWillBegin", [alive](const Json& params) {
        auto self = alive.lock();
        if (!self)
            return;
        const std::string id = params.value("guid", std::string());
        auto found = self->pages_.find(params.value("frameId", std::string()));
        auto page = found == self->pages_.end() ? nullptr : found->second.lock();
        if (page && page->download_begins(id, utf16(params.value("url", std::string())),
                                          utf16(params.value("suggestedFilename", std::string()))))
            self->downloads_[id] = page;
        else
            self->devtools_->send("Browser.cancelDownload", {{"guid", id}});
    });
    devtools_->listen({}, "Browser.downloadProgress", [alive](const Json& params) {
        auto self = alive.lock();
        const std::string state = params.value("state", std::string());
        if (!self || state == "inProgress")
            return;
        const std::string id = params.value("guid", std::string());
        auto found = self->downloads_.find(id);
        if (found == self->downloads_.end())
            return;
        if (auto page = found->second.lock())
            page->download_ended(id, self->downloads_in_progress_ + L"\\" + utf16(id), state == "completed");
        self->downloads_.erase(found);
    });
    std::error_code ignored;
    std::filesystem::create_directories(downloads_in_progress_, ignored);
    devtools_->send("Browser.setDownloadBehavior", {{"behavior", "allowAndName"},
                                                    {"downloadPath", unix_path(downloads_in_progress_)},
                                                    {"eventsEnabled", true}});
    devtools_->send("Target.setDiscoverTargets", {{"discover", true}});
    devtools_->send("Target.setAutoAttach",
                    {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
    // Every web view of the environment is gone with the browser process.
    devtools_->on_end([alive] {
        if (auto self = alive.lock())
            for (const auto& [target, held] : self->pages_)
                if (auto page = held.lock())
                    page->process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    });
}

// Once the last web view is closed the browser ends, as the runtime's does, and ends properly: what the
// profile holds (cookies, storage) is written out before the program's end would end it abruptly.
void Browser::page_closed(const std::string& target) {
    pages_.erase(target);
    if (std::none_of(pages_.begin(), pages_.end(), [](const auto& page) { return !page.second.expired(); }))
        devtools_->send("Browser.close");
}

void Browser::make_page(HWND parent, std::function<void(std::shared_ptr<Page>)> done) {
    std::weak_ptr<Browser> alive = weak_from_this();
    // A window of its own for each page: a tab behind another would be hidden, and a hidden page neither
    // paints nor runs its timers at full speed. No address: the first navigation replaces the initial
    // empty document, as in a new web view, instead of leaving a history entry before it.
    devtools_->send(
        "Target.createTarget", {{"url", "about:blank"}, {"newWindow", true}}, {},
        [alive, parent, done](const Json& created, const std::string& error) {
            auto self = alive.lock();
            if (!self || !error.empty()) {
                record(TranscriptLine("engine-failed").with("reason", "no page: " + error));
                return done(nullptr);
            }
            const std::string target = created.value("targetId", std::string());
            self->devtools_->send(
                "Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, {},
                [alive, parent, target, done](const Json& attached, const std::string& failure) {
                    auto browser = alive.lock();
                    if (!browser || !failure.empty()) {
                        record(
                            TranscriptLine("engine-failed").with("reason", "page not attached: " + failure));
                        return done(nullptr);
                    }
                    auto page = std::make_shared<Page>(browser->devtools_, target,
                                                       attached.value("sessionId", std::string()), parent,
                                                       browser->language_);
                    browser->pages_[target] = page;
                    page->on_close([alive, target] {
                        if (auto owner = alive.lock())
                            owner->page_closed(target);
                    });
                    page->start([page, done](bool ok) { done(ok ? page : nullptr); });
                });
        });
}

} // namespace kovel::standin::engine
