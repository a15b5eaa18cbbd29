// The thread pool's lifetime: whatever was queued or is running when the queue goes runs to
// its end before the destructor returns, work queued by work runs too, and every future is
// ready by then. Each case is repeated so that the threads meet in many orders; none waits
// on a clock.
#include "WorkQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 100;

struct LifetimeCase {
    const char* name;
    int threads;
    // Queues work on the queue and says how many tasks must have run once it is gone.
    int (*load)(WorkQueue& queue, std::atomic<int>& ran, std::vector<std::future<void>>& futures);
};

const LifetimeCase kCases[] = {
    {"destroyed with tasks queued", 1,
     [](WorkQueue& queue, std::atomic<int>& ran, std::vector<std::future<void>>& futures) {
         for (int i = 0; i < 16; ++i) futures.push_back(queue.enqueue([&ran] { ++ran; }));
         return 16;
     }},
    {"destroyed while one runs", 2,
     [](WorkQueue& queue, std::atomic<int>& ran, std::vector<std::future<void>>& futures) {
         auto started = std::make_shared<std::promise<void>>();
         std::future<void> running = started->get_future();
         futures.push_back(queue.enqueue([&ran, started] {
             started->set_value();
             for (int i = 0; i < 1000; ++i) ran.fetch_add(0);
             ++ran;
         }));
         running.wait();
         return 1;
     }},
    {"a task queues another while the queue goes", 1,
     [](WorkQueue& queue, std::atomic<int>& ran, std::vector<std::future<void>>&) {
         queue.enqueue([&queue, &ran] {
             ++ran;
             queue.enqueue([&ran] { ++ran; });
         });
         return 2;
     }},
    {"a task runs a forEach on its own queue", 2,
     [](WorkQueue& queue, std::atomic<int>& ran, std::vector<std::future<void>>& futures) {
         futures.push_back(queue.enqueue([&queue, &ran] { queue.forEach(8, [&ran](size_t) { ++ran; }); }));
         return 8;
     }},
    {"forEach's helpers still queued when the queue goes", 3,
     [](WorkQueue& queue, std::atomic<int>& ran, std::vector<std::future<void>>&) {
         queue.forEach(2, [&ran](size_t) { ++ran; });
         return 2;
     }},
};

} // namespace

TEST(WorkQueueLifetime, EverythingQueuedOrRunningEndsBeforeTheQueueGoes)
{
    for (const LifetimeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < kRounds; ++round) {
            std::atomic<int> ran{0};
            std::vector<std::future<void>> futures;
            int expected = 0;
            {
                WorkQueue queue(c.threads);
                expected = c.load(queue, ran, futures);
            }
            ASSERT_EQ(ran.load(), expected) << "round " << round;
            for (std::future<void>& f : futures) {
                ASSERT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "round " << round;
                f.get();
            }
        }
    }
}

// Programming errors stop at once and say what happened, instead of a task never run or a
// worker waiting for itself.
TEST(WorkQueueLifetimeDeathTest, MisuseStopsWithAClearMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* queue = new WorkQueue(1);
            queue->enqueue([queue] { delete queue; }).wait();
        },
        "destroyed by its own task");
    EXPECT_DEATH(
        {
            WorkQueue callerAlone(0);
            callerAlone.enqueue([] {});
        },
        "without workers");
}
