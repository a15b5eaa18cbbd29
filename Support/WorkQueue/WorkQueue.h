#pragma once
// The one thread pool of the plain C++ side: a fixed set of worker threads taking tasks in
// the order they were queued. The document writer makes one per document (the layers'
// channel coding and the composite's rows run on it); the engine's patch filler keeps one
// for its rows, and the skin tool one for the CPU work at a stroke's end. enqueue may be
// called from any thread; the destructor runs what is still queued (and what those tasks
// queue), then stops the threads, so a task's future is always ready once the queue is
// gone. The queue's owner outlives its tasks' use of it: it is destroyed from outside its
// own tasks. forEach's work goes ahead of what is queued, and its caller works too: it
// never waits behind the queue.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

class WorkQueue {
public:
    static constexpr int kOnePerCore = -1;
    // threads: the workers beside whoever calls forEach (0: the caller alone).
    explicit WorkQueue(int threads = kOnePerCore);
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    int threadCount() const { return static_cast<int>(threads_.size()); }
    // The future is ready when the task has run; get() passes on what it threw. Only on a
    // queue with workers; a task may queue more work, which runs before the queue goes.
    std::future<void> enqueue(std::function<void()> task);
    // body(i) for every i in [0, count), spread over the caller and the workers that
    // are free; returns when all ran, passing on the first exception thrown.
    void forEach(size_t count, const std::function<void(size_t)>& body);

private:
    void loop();
    // Runs what is still queued, then joins the workers.
    void stop();
    std::future<void> push(std::function<void()> task, bool first);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> tasks_;
    bool stopping_ = false;
};
