#include "NotificationCenter.h"
#include "kit/Dispatch.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

TEST(Dispatch, MainQueueRunsLaterOnTheMainThread)
{
    bool ran = false;
    kit::dispatchMain([&] { ran = kit::isMainThread(); });
    EXPECT_FALSE(ran);   // queued, not run in place
    QTRY_VERIFY_WITH_TIMEOUT(ran, 2000);
}

TEST(Dispatch, MainQueueCallDropsWhenItsGuardIsGone)
{
    bool ran = false;
    auto* guard = new QObject;
    kit::dispatchMain([&] { ran = true; }, guard);
    delete guard;
    QCoreApplication::processEvents();
    QTest::qWait(20);
    EXPECT_FALSE(ran);
}

TEST(Dispatch, SynchronousHopFromAWorkerWaitsForTheMainThread)
{
    std::atomic<bool> done{false};
    std::atomic<bool> ranOnMain{false};
    std::atomic<int> order{0};
    std::thread worker([&] {
        kit::dispatchMainSync([&] {
            ranOnMain = kit::isMainThread();
            order = 1;
        });
        // The hop has finished by the time it returns.
        if (order == 1) order = 2;
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(order, 2);
}

TEST(Dispatch, AnAbortedHopGivesUpWhileTheMainThreadWaitsForTheWorker)
{
    // The main thread waits for the worker (as quitting waits for the thread pool) and sets
    // the flag: the worker's hop gives up and its step never runs, not even later.
    std::atomic<bool> abort{false};
    std::atomic<bool> ran{false};
    std::atomic<bool> answered{true};
    std::atomic<bool> waiting{false};
    std::thread worker([&] {
        waiting = true;
        answered = kit::dispatchMainSync([&] { ran = true; }, &abort);
    });
    while (!waiting) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    abort = true;
    worker.join();   // no events run here: the step cannot have started
    EXPECT_FALSE(answered);
    QTest::qWait(50);
    EXPECT_FALSE(ran);

    // A flag already set: nothing is queued at all; a clear flag hops as usual.
    std::thread late([&] { answered = kit::dispatchMainSync([&] { ran = true; }, &abort); });
    late.join();
    EXPECT_FALSE(answered);
    abort = false;
    std::atomic<bool> done{false};
    std::thread clear([&] {
        answered = kit::dispatchMainSync([&] { ran = true; }, &abort);
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
    clear.join();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(ran);
}

TEST(DispatchDeathTest, SynchronousHopOnTheMainThreadIsAProgrammingError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(kit::dispatchMainSync([] {}), "dispatchMainSync called on the main thread");
}

TEST(Dispatch, BackgroundWorkRunsOffTheMainThreadAndReportsBack)
{
    std::atomic<bool> offMain{false};
    bool reported = false;
    QObject guard;
    kit::dispatchBackground(kit::QueuePriority::High, [&] {
        offMain = !kit::isMainThread();
        kit::dispatchMain([&] { reported = true; }, &guard);
    });
    QTRY_VERIFY_WITH_TIMEOUT(reported, 5000);
    EXPECT_TRUE(offMain);
}

TEST(NotificationCentre, DeliversOnThePostingThreadUntilRemoved)
{
    kit::NotificationCenter centre;
    std::atomic<int> calls{0};
    std::atomic<bool> onWorker{false};
    const kit::NotificationCenter::Token token = centre.addObserver("PSDExport", nullptr, [&](const kit::Notification& n) {
        ++calls;
        onWorker = !kit::isMainThread();
        EXPECT_DOUBLE_EQ(n.number("progress"), 0.25);
    });
    std::thread poster([&] { centre.post("PSDExport", nullptr, {{"progress", 0.25}}); });
    poster.join();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onWorker);

    centre.post("exportComplete");   // another name: not delivered
    EXPECT_EQ(calls, 1);
    centre.removeObserver(token);
    centre.post("PSDExport", nullptr, {{"progress", 0.25}});
    EXPECT_EQ(calls, 1);
}
