#pragma once

// The engine behind one environment: its browser process, the DevTools connection to it, and the pages
// it makes for the environment's web views.

#include "engine/browser_process.hpp"
#include "engine/devtools.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kovel::standin::engine {

class Page;

class Browser : public std::enable_shared_from_this<Browser> {
public:
    // Starts the browser off the UI thread; `done` runs on the UI thread with the browser, or with null
    // and the reason.
    static void start(BrowserLaunch launch,
                      std::function<void(std::shared_ptr<Browser>, std::string error)> done);

    // A page shown in `parent`; `done` runs on the UI thread with the page ready to navigate, or null.
    void make_page(HWND parent, std::function<void(std::shared_ptr<Page>)> done);

private:
    void watch_targets();
    void page_closed(const std::string& target);

    std::shared_ptr<DevTools> devtools_;
    std::string language_;
    std::wstring downloads_in_progress_;                   // where the engine saves downloads, by their ids
    std::map<std::string, std::weak_ptr<Page>> downloads_; // each download's page, by its id
    std::map<std::string, std::weak_ptr<Page>> pages_;     // by target
};

} // namespace kovel::standin::engine
