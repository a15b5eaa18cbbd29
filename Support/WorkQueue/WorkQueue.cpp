#include "WorkQueue.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <exception>
#include <memory>

WorkQueue::WorkQueue(int threads)
{
    if (threads < 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    threads_.reserve(static_cast<size_t>(threads));
    try {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
    } catch (...) {
        // A thread the system would not start: the ones started stop before the failure
        // goes on (a running thread left unjoined would end the program).
        stop();
        throw;
    }
}

WorkQueue::~WorkQueue()
{
    stop();
}

void WorkQueue::stop()
{
    // A worker cannot wait for itself: the queue goes from outside its own tasks.
    for (const std::thread& thread : threads_) {
        assert(thread.get_id() != std::this_thread::get_id() && "a WorkQueue destroyed by its own task");
        (void)thread;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

std::future<void> WorkQueue::enqueue(std::function<void()> task)
{
    // With no worker nothing would ever run it (forEach is the caller-alone way).
    assert(!threads_.empty() && "enqueue on a WorkQueue without workers");
    return push(std::move(task), false);
}

std::future<void> WorkQueue::push(std::function<void()> task, bool first)
{
    std::packaged_task<void()> packaged(std::move(task));
    std::future<void> done = packaged.get_future();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (first) tasks_.push_front(std::move(packaged));
        else tasks_.push_back(std::move(packaged));
    }
    wake_.notify_one();
    return done;
}

void WorkQueue::forEach(size_t count, const std::function<void(size_t)>& body)
{
    if (count == 0) return;
    // Every taker (the caller, and helpers put ahead of the queue) takes the next index
    // until none is left. A helper that starts after the last index was taken finds
    // nothing to do and touches neither body nor the caller's frame: the caller only
    // waits for takers that hold an index.
    struct Shared {
        std::atomic<size_t> next{0};
        std::mutex mutex;
        std::condition_variable idle;
        size_t busy = 0;
        std::exception_ptr error;
    };
    auto shared = std::make_shared<Shared>();
    const std::function<void(size_t)>* work = &body;
    auto take = [shared, work, count] {
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            ++shared->busy;
        }
        try {
            for (size_t i = shared->next++; i < count; i = shared->next++) (*work)(i);
        } catch (...) {
            shared->next = count;
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (!shared->error) shared->error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (--shared->busy == 0) shared->idle.notify_all();
    };
    const size_t helpers = std::min(count - 1, threads_.size());
    for (size_t t = 0; t < helpers; ++t) push(take, true);
    take();
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->idle.wait(lock, [&] { return shared->busy == 0; });
    if (shared->error) std::rethrow_exception(shared->error);
}

void WorkQueue::loop()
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
        task();
    }
}
