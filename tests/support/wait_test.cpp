// The interface tests' waits and checks (wait.h) report to GoogleTest: a wait that never comes
// true, or a check that does not hold, fails the test, names what it checked and returns.
#include "wait.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QString>
#include <QTimer>

namespace {

// EXPECT_FATAL_FAILURE runs its statement where locals are out of reach: these are its facts.
int count = 1;
QString title = "Select photo";
bool neverTrue() { return false; }
bool reachedAfterTheWait = false;

void waitForNothingThenGoOn()
{
    reachedAfterTheWait = false;
    QTRY_VERIFY_WITH_TIMEOUT(neverTrue(), 30);
    reachedAfterTheWait = true;
}

}   // namespace

TEST(Wait, AWaitThatNeverComesTrueFailsNamingTheExpression)
{
    EXPECT_FATAL_FAILURE(QTRY_VERIFY_WITH_TIMEOUT(neverTrue(), 30), "Still not true after 30 ms: neverTrue()");
    EXPECT_FATAL_FAILURE(QTRY_VERIFY2_WITH_TIMEOUT(count == 2, "the count stays", 30), "the count stays");
}

TEST(Wait, AFailedWaitReturnsFromTheFunction)
{
    EXPECT_FATAL_FAILURE(waitForNothingThenGoOn(), "neverTrue()");
    EXPECT_FALSE(reachedAfterTheWait);
}

TEST(Wait, AComparisonThatNeverHoldsFailsShowingBothValues)
{
    EXPECT_FATAL_FAILURE(QTRY_COMPARE_WITH_TIMEOUT(count, 2, 30), "Still not equal after 30 ms: count\n    which is 1\nexpected 2\n    which is 2");
    EXPECT_FATAL_FAILURE(QTRY_COMPARE_WITH_TIMEOUT(title, QString("Garden"), 30), "which is \"Select photo\"");
}

TEST(Wait, WaitsProcessEventsUntilTheConditionComesTrue)
{
    bool ready = false;
    int posted = 0;
    QTimer::singleShot(20, [&] { ready = true; ++posted; });
    QTRY_VERIFY_WITH_TIMEOUT(ready, 5000);
    EXPECT_TRUE(ready);
    QTimer::singleShot(0, [&] { ++posted; });
    QTRY_COMPARE(posted, 2);
    EXPECT_EQ(posted, 2);
}

TEST(Wait, FloatingPointValuesCompareAsQCompareDoes)
{
    const double sum = 0.1 + 0.2;
    QTRY_COMPARE_WITH_TIMEOUT(sum, 0.3, 30);
    QTRY_COMPARE_WITH_TIMEOUT(1e-14, 0.0, 30);   // near zero counts as zero
    static double settled = 0.5;
    EXPECT_FATAL_FAILURE(QTRY_COMPARE_WITH_TIMEOUT(settled, 0.0, 30), "which is 0.5");
}

TEST(Wait, SingleChecksFailTheTestToo)
{
    EXPECT_FATAL_FAILURE(QVERIFY(neverTrue()), "Not true: neverTrue()");
    EXPECT_FATAL_FAILURE(QVERIFY2(neverTrue(), "no photo"), "no photo");
    EXPECT_FATAL_FAILURE(QCOMPARE(count, 3), "Not equal: count\n    which is 1\nexpected 3\n    which is 3");
    EXPECT_FATAL_FAILURE(QFAIL("the screen never opened"), "the screen never opened");
    QVERIFY(count == 1);
    QCOMPARE(title, QString("Select photo"));
}
