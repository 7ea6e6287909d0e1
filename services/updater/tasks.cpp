/*
 * Keeps the list of running task threads under one mutex. A task that has ended stays in the list
 * until a later start() sweeps it out or stop_all() takes the whole list. Threads are joined after
 * the lock is released, so a task that calls back into this object while ending cannot deadlock
 * with the thread waiting for it.
 */
#include "services/updater/tasks.hpp"

#include "http/http_client.hpp"

namespace kovel::services::updater {
namespace {

// Joins every thread, unless one is the calling thread itself (a task that held the last reference to its
// owner): that one ends on its own.
template <class Tasks> void join_all(Tasks& tasks) {
    for (auto& task : tasks) {
        auto& thread = task.thread;
        if (!thread.joinable())
            continue;
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

} // namespace

std::list<UpdaterTasks::Task> UpdaterTasks::take_done() {
    std::list<Task> done;
    for (auto task = tasks_.begin(); task != tasks_.end();) {
        // The successor is taken first: after the splice, `task` is a node of `done` and would
        // lead the walk into that list.
        auto next = std::next(task);
        if (*task->done)
            done.splice(done.end(), tasks_, task);
        task = next;
    }
    return done;
}

Result<void> UpdaterTasks::start(const std::string& webview_label,
                                 std::function<void(std::stop_token)> work) {
    std::list<Task> finished;
    Result<void> started;
    {
        std::lock_guard lock(mutex_);
        // Swept before the limit is tested, so that ended tasks free their places: with a limit of
        // 32 and 32 entries, 2 of them ended, the size tested is 30.
        finished = take_done();
        if (closed_) {
            started = cancelled_error();
        } else if (tasks_.size() >= limit_) {
            started = make_error("too many update requests are in progress (at most " +
                                 std::to_string(limit_) + ")");
        } else {
            auto& task = tasks_.emplace_back();
            task.webview_label = webview_label;
            task.thread = std::jthread([done = task.done, work = std::move(work)](std::stop_token stop) {
                work(std::move(stop));
                *done = true;
            });
        }
    }
    join_all(finished);
    return started;
}

void UpdaterTasks::stop(const std::string& webview_label) {
    std::lock_guard lock(mutex_);
    for (auto& task : tasks_)
        if (task.webview_label == webview_label)
            task.thread.request_stop();
}

void UpdaterTasks::stop_all() {
    std::list<Task> stopping;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        for (auto& task : tasks_)
            task.thread.request_stop();
        // Emptied under the lock, so a second call finds nothing left to join.
        stopping.splice(stopping.end(), tasks_);
    }
    join_all(stopping);
}

} // namespace kovel::services::updater
