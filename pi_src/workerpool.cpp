/*
 * Runs one job on a fixed set of threads plus the caller. run publishes the job under the mutex,
 * bumps a generation counter and wakes the workers. Each worker runs the job once per generation
 * and counts down busy_. run returns only when the count reaches zero, so the job it points to
 * stays alive the whole time.
 */
#include "workerpool.h"

#include <algorithm>

WorkerPool::WorkerPool(int count)
{
    count = std::max(count, 1);
    // The caller is worker 0, so only count - 1 threads are made.
    threads_.reserve(size_t(count - 1));
    for (int worker = 1; worker < count; ++worker) threads_.emplace_back([this, worker] { loop(worker); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so that no worker misses it between checking and waiting.
        stopping_ = true;
    }
    start_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::run(const std::function<void(int)>& job)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        // Set before the workers wake, so no early finish can bring it to zero too soon.
        busy_ = int(threads_.size());
        ++generation_;
    }
    start_.notify_all();
    job(0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    job_ = nullptr;
}

void WorkerPool::loop(int worker)
{
    unsigned seen = 0;
    for (;;) {
        const std::function<void(int)>* job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Comparing generations makes a spurious wake-up run nothing, and each job run exactly
            // once per worker.
            start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            job = job_;
        }
        (*job)(worker);
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the last worker to finish wakes the caller.
        if (--busy_ == 0) done_.notify_one();
    }
}
