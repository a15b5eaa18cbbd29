/*
 * A fixed pool of worker threads takes packaged tasks from one shared deque, guarded by a mutex
 * and woken by a condition variable. enqueue returns a future that carries the task's exception.
 * forEach spreads indices over at most one task per worker and returns only after all of them are
 * done. The destructor lets the workers finish every queued task before joining them.
 */
#include "LXPSDWorkQueue.h"

#include <algorithm>
#include <atomic>

LXPSDWorkQueue::LXPSDWorkQueue(int threads)
{
    // hardware_concurrency may report 0, so at least one worker is always made.
    if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    threads_.reserve(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

LXPSDWorkQueue::~LXPSDWorkQueue()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The workers keep running queued tasks after this flag is set; loop returns only once the
        // deque is empty too.
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

std::future<void> LXPSDWorkQueue::enqueue(std::function<void()> task)
{
    std::packaged_task<void()> packaged(std::move(task));
    std::future<void> done = packaged.get_future();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(packaged));
    }
    wake_.notify_one();
    return done;
}

void LXPSDWorkQueue::forEach(size_t count, const std::function<void(size_t)>& body)
{
    if (count == 0) return;
    // One task per worker, each taking the next index until none is left.
    std::atomic<size_t> next{0};
    auto drain = [&] {
        // next++ is an atomic fetch-and-add, so each index from 0 to count - 1 goes to exactly one
        // task.
        for (size_t i = next++; i < count; i = next++) body(i);
    };
    // With 3 indices and 8 workers, only 3 tasks are queued.
    const size_t tasks = std::min(count, threads_.size());
    std::vector<std::future<void>> running;
    running.reserve(tasks);
    for (size_t t = 0; t < tasks; ++t) running.push_back(enqueue(drain));
    // Every task is waited for before any get rethrows, because the tasks refer to next, count and
    // body on this stack frame. get then rethrows the first failing task's exception.
    for (std::future<void>& task : running) task.wait();
    for (std::future<void>& task : running) task.get();
}

void LXPSDWorkQueue::loop()
{
    for (;;) {
        std::packaged_task<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;   // stopping, and nothing left to run
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // The task runs outside the lock, so other workers can take tasks meanwhile.
        task();
    }
}
