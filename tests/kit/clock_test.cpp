/*
 * Tests the kit clocks and springs. ManualClock runs due calls only when advanced, in time order,
 * skipping cancelled calls and those whose guard object was deleted. SystemClock is checked for
 * the same on real timers while Qt's event loop spins. springProgress goes from 0 to 1, never
 * passes 1 with damping 1.0 and overshoots with 0.7. SpringAnimation drives a property along that
 * curve.
 */
#include "kit/Clock.h"
#include "kit/Spring.h"

#include <gtest/gtest.h>

#include <QTest>
#include <vector>

TEST(ManualClock, RunsDueCallsInTimeOrderAndSkipsCancelledOnes)
{
    kit::ManualClock clock;
    std::vector<int> order;
    clock.callAfter(2.0, nullptr, [&] { order.push_back(2); });
    const auto cancelled = clock.callAfter(1.5, nullptr, [&] { order.push_back(15); });
    clock.callAfter(1.0, nullptr, [&] { order.push_back(1); });
    clock.cancel(cancelled);
    // At 1.2 only the call due at 1.0 has come, and the cancelled 1.5 call never runs; another 1.0
    // brings the time to 2.2 and reaches the 2.0 call.
    clock.advance(1.2);
    EXPECT_EQ(order, std::vector<int>{1});
    clock.advance(1.0);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(clock.pendingCount(), 0u);
    EXPECT_DOUBLE_EQ(clock.now(), 2.2);
}

TEST(ManualClock, CallWhoseGuardIsGoneDoesNothing)
{
    kit::ManualClock clock;
    bool ran = false;
    auto* guard = new QObject;
    clock.callAfter(1.0, guard, [&] { ran = true; });
    delete guard;
    clock.advance(5);
    EXPECT_FALSE(ran);
}

TEST(SystemClock, FiresOnceAndNeverAfterCancelOrGuardLoss)
{
    kit::SystemClock clock;
    int fired = 0, cancelledFired = 0, guardedFired = 0;
    clock.callAfter(0.01, nullptr, [&] { ++fired; });
    clock.cancel(clock.callAfter(0.01, nullptr, [&] { ++cancelledFired; }));
    auto* guard = new QObject;
    clock.callAfter(0.01, guard, [&] { ++guardedFired; });
    delete guard;
    // qWait spins Qt's event loop for 80 ms, which lets the 10 ms timers fire.
    QTest::qWait(80);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(cancelledFired, 0);
    EXPECT_EQ(guardedFired, 0);
}

TEST(Spring, StartsAtRestAndSettlesOnTheTarget)
{
    for (double damping : {1.0, 0.7}) {
        EXPECT_DOUBLE_EQ(kit::springProgress(0, damping, 0, 0.4), 0.0);
        EXPECT_DOUBLE_EQ(kit::springProgress(1, damping, 0, 0.4), 1.0);
        EXPECT_NEAR(kit::springProgress(0.999, damping, 0, 0.4), 1.0, 0.01);
    }
    // Critical damping never passes the target; 0.7 does.
    double previous = 0, peak07 = 0;
    for (int i = 1; i <= 100; ++i) {
        const double t = i / 100.0;
        const double value = kit::springProgress(t, 1.0, 0, 0.5);
        // The 1e-12 slack absorbs rounding between neighbouring steps and still catches any real
        // fall.
        EXPECT_GE(value + 1e-12, previous);
        EXPECT_LE(value, 1.0 + 1e-9);
        previous = value;
        peak07 = std::max(peak07, kit::springProgress(t, 0.7, 0, 0.4));
    }
    EXPECT_GT(peak07, 1.01);
}

TEST(Spring, AnimationMovesAlongTheSpringAndEndsOnTheTarget)
{
    QObject target;
    target.setProperty("value", 0.0);
    kit::SpringAnimation animation(&target, "value", 0.7, 0);
    animation.setStartValue(0.0);
    animation.setEndValue(100.0);
    animation.setDuration(400);
    animation.start();
    animation.pause();
    // While paused, the animation moves only through setCurrentTime: 100 of 400 ms is progress
    // 0.25.
    animation.setCurrentTime(100);
    EXPECT_NEAR(target.property("value").toDouble(), 100 * kit::springProgress(0.25, 0.7, 0, 0.4), 1e-6);
    animation.setCurrentTime(400);
    EXPECT_DOUBLE_EQ(target.property("value").toDouble(), 100.0);
}
