// The writer's scheduling pieces: the work queue's forEach, which the writer's thread
// calls while the workers are busy coding channels, and the budget that bounds what
// the channels in flight hold.
#include "LXPSDCodingBudget.h"
#include "WorkQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

TEST(PSDWorkQueue, ForEachRunsEveryIndexOnceEvenWhileEveryWorkerIsBusy)
{
    WorkQueue queue(2);
    std::promise<void> unblock;
    std::shared_future<void> blocked = unblock.get_future().share();
    std::vector<std::future<void>> busy;
    for (int i = 0; i < 2; ++i) busy.push_back(queue.enqueue([blocked] { blocked.wait(); }));

    // The workers never come free while forEach runs: its caller does all the work.
    std::vector<std::atomic<int>> runs(1000);
    queue.forEach(runs.size(), [&](size_t i) { ++runs[i]; });
    for (size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;

    unblock.set_value();
    for (auto& task : busy) task.get();
    // With free workers too, and a failure passed on to the caller.
    std::atomic<int> ran{0};
    EXPECT_THROW(queue.forEach(64, [&](size_t i) {
        ++ran;
        if (i == 7) throw std::runtime_error("row");
    }), std::runtime_error);
    EXPECT_GE(ran.load(), 1);
}

TEST(PSDCodingBudget, AdmitsWhatFitsAndAlwaysTheFirst)
{
    LXPSDCodingBudget budget(100);
    EXPECT_TRUE(budget.fits(250)) << "nothing held: even a layer larger than the limit goes alone";
    budget.take(250);
    EXPECT_FALSE(budget.fits(0)) << "over the limit: nothing more";
    budget.settle(250, 40);   // the planes coded into 40 bytes
    EXPECT_EQ(budget.held(), 40u);
    EXPECT_TRUE(budget.fits(60));
    EXPECT_FALSE(budget.fits(61));
    EXPECT_FALSE(budget.fits(UINT64_MAX));
    budget.settle(40);
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_TRUE(LXPSDCodingBudget(0).fits(UINT64_MAX)) << "no limit";
}

TEST(PSDCodingBudget, WaitPastReturnsOnceAChannelSettles)
{
    LXPSDCodingBudget budget(10);
    budget.take(10);
    const uint64_t seen = budget.changes();
    std::thread channel([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        budget.settle(10, 3);
    });
    budget.waitPast(seen);
    EXPECT_EQ(budget.held(), 3u);
    channel.join();
    budget.waitPast(seen);   // a change already made does not wait
}
