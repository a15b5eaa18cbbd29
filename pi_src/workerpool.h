#pragma once
// A fixed set of threads made once and reused for job after job. run() hands the same job
// to every worker (the calling thread is worker 0) and returns when all of them are done;
// the job splits the work itself, e.g. through an atomic counter. One caller at a time.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
public:
    // count: workers including the caller (at least 1).
    explicit WorkerPool(int count);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int size() const { return int(threads_.size()) + 1; }
    // job(worker) on every worker, worker in [0, size()).
    void run(const std::function<void(int)>& job);

private:
    void loop(int worker);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_;
    std::condition_variable done_;
    const std::function<void(int)>* job_ = nullptr;
    unsigned generation_ = 0;
    int busy_ = 0;
    bool stopping_ = false;
};
