#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kovel::shell {

// A few threads that run native commands off the UI thread, in the order they were queued.
class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    // Runs what is queued, then ends the threads. When a task held the last owner of the pool, the
    // pool ends on that task's thread, which finishes on its own.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> task);

private:
    // Shared with the threads, so that a thread outliving its pool still has its queue.
    struct Queue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> tasks;
        bool stopping = false;
    };
    static void work(const std::shared_ptr<Queue>& queue);

    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
    std::vector<std::thread> threads_;
};

} // namespace kovel::shell
