#pragma once

#include "common/result.hpp"

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace kovel::services::updater {

// The threads on which the updater's network commands run, one each, so that a server that keeps them
// waiting never holds the shell's few command threads. Each belongs to the web view whose page called;
// stop() asks those of one web view to end (its page is gone), stop_all() ends every one and waits.
class UpdaterTasks {
public:
    explicit UpdaterTasks(std::size_t limit) : limit_(limit) {}
    ~UpdaterTasks() { stop_all(); }
    UpdaterTasks(const UpdaterTasks&) = delete;
    UpdaterTasks& operator=(const UpdaterTasks&) = delete;

    // Runs `work` on a new thread, with a token that says when to give up. Refused when `limit` tasks
    // are running or after stop_all().
    Result<void> start(const std::string& webview_label, std::function<void(std::stop_token)> work);
    // Asks every task of this web view to stop; returns at once.
    void stop(const std::string& webview_label);
    // Asks every task to stop, waits until all have ended and refuses new ones from then on.
    void stop_all();

private:
    struct Task {
        std::string webview_label;
        std::jthread thread;
        // Set by the thread as its last step; shared, so that it never reaches back into this object.
        std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    };
    // Takes out the tasks that have ended, to be joined outside the lock.
    std::list<Task> take_done();

    const std::size_t limit_;
    std::mutex mutex_;
    std::list<Task> tasks_;
    bool closed_ = false;
};

} // namespace kovel::services::updater
