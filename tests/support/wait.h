#pragma once
// Waiting and checking in the interface's tests, reported to GoogleTest.
//
// QTest's check macros record a failure in QTest's own result, which a GoogleTest program
// never reads: a QTRY_VERIFY whose condition never comes true only returns from the
// function, and the test passes. This header takes their place. After it:
//   QTRY_VERIFY(expr), QTRY_VERIFY_WITH_TIMEOUT(expr, ms),
//   QTRY_VERIFY2(expr, message), QTRY_VERIFY2_WITH_TIMEOUT(expr, message, ms)
//     process events until expr is true, for at most ms (5000 by default);
//   QTRY_COMPARE(actual, expected), QTRY_COMPARE_WITH_TIMEOUT(actual, expected, ms)
//     the same until actual equals expected (floating-point values as QCOMPARE compares them);
//   QVERIFY, QVERIFY2, QCOMPARE, QFAIL check once.
// A check that does not hold is a fatal GoogleTest failure naming the expression (and, for a
// comparison, both values), and returns from the function, as QTest's macros do. QTest's other
// check macros (QSKIP, QEXPECT_FAIL, QCOMPARE_EQ, ...) do not compile here: use GoogleTest's.
//
// Every test source that waits includes this header rather than relying on <QTest> alone;
// the test `test_sources_check_through_gtest` keeps it so.
#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <string>
#include <type_traits>

namespace lumetta_test {

// A value as QTest would print it, or a plain note when QTest cannot print its type.
template <typename T>
std::string describe(const T& value)
{
    char* text = QTest::toString(value);
    if (!text) return "(a value QTest cannot print)";
    std::string described(text);
    delete[] text;
    return described;
}

// Equality as QCOMPARE sees it: floating-point values compare fuzzily (near zero, against zero).
template <typename A, typename E>
bool same(const A& actual, const E& expected)
{
    if constexpr (std::is_floating_point_v<A> || std::is_floating_point_v<E>) {
        const double a = double(actual), e = double(expected);
        if (std::isnan(e)) return std::isnan(a);
        if (std::isinf(e)) return std::isinf(a) && (a < 0) == (e < 0);
        if (qFuzzyIsNull(e)) return qFuzzyIsNull(a);
        return qFuzzyCompare(a, e);
    } else {
        return actual == expected;
    }
}

template <typename A, typename E>
std::string compared(const char* actualText, const char* expectedText, const A& actual, const E& expected)
{
    return std::string(actualText) + "\n    which is " + describe(actual) + "\nexpected " + expectedText +
           "\n    which is " + describe(expected);
}

}   // namespace lumetta_test

#undef QVERIFY
#undef QVERIFY2
#undef QCOMPARE
#undef QFAIL
#undef QTRY_VERIFY
#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY2
#undef QTRY_VERIFY2_WITH_TIMEOUT
#undef QTRY_COMPARE
#undef QTRY_COMPARE_WITH_TIMEOUT

#define QFAIL(message) FAIL() << (message)

#define QVERIFY2(expr, message)                                  \
    do {                                                         \
        if (!static_cast<bool>(expr))                            \
            FAIL() << "Not true: " #expr << "\n" << (message);   \
    } while (false)

#define QVERIFY(expr)                                            \
    do {                                                         \
        if (!static_cast<bool>(expr)) FAIL() << "Not true: " #expr; \
    } while (false)

#define QCOMPARE(actual, expected)                                                          \
    do {                                                                                    \
        const auto& lumetta_actual = (actual);                                              \
        const auto& lumetta_expected = (expected);                                          \
        if (!::lumetta_test::same(lumetta_actual, lumetta_expected))                        \
            FAIL() << "Not equal: "                                                         \
                   << ::lumetta_test::compared(#actual, #expected, lumetta_actual, lumetta_expected); \
    } while (false)

#define QTRY_VERIFY2_WITH_TIMEOUT(expr, message, timeout)                                   \
    do {                                                                                    \
        if (!QTest::qWaitFor([&]() -> bool { return static_cast<bool>(expr); }, (timeout))) \
            FAIL() << "Still not true after " << (timeout) << " ms: " #expr << "\n" << (message); \
    } while (false)

#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                             \
    do {                                                                                    \
        if (!QTest::qWaitFor([&]() -> bool { return static_cast<bool>(expr); }, (timeout))) \
            FAIL() << "Still not true after " << (timeout) << " ms: " #expr;                \
    } while (false)

#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                                      \
    do {                                                                                          \
        if (!QTest::qWaitFor([&]() -> bool { return ::lumetta_test::same((actual), (expected)); }, \
                             (timeout)))                                                          \
            FAIL() << "Still not equal after " << (timeout) << " ms: "                           \
                   << ::lumetta_test::compared(#actual, #expected, (actual), (expected));         \
    } while (false)

#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 5000)
#define QTRY_VERIFY2(expr, message) QTRY_VERIFY2_WITH_TIMEOUT(expr, message, 5000)
#define QTRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)

// QTest's remaining checks also report only to QTest: refuse them.
#define LUMETTA_QTEST_ONLY(name) static_assert(false, #name " reports to QTest, not GoogleTest: use GoogleTest's checks")
#undef QSKIP
#undef QEXPECT_FAIL
#undef QCOMPARE_EQ
#undef QCOMPARE_NE
#undef QCOMPARE_LT
#undef QCOMPARE_LE
#undef QCOMPARE_GT
#undef QCOMPARE_GE
#undef QTRY_COMPARE_EQ
#undef QTRY_COMPARE_NE
#undef QTRY_COMPARE_LT
#undef QTRY_COMPARE_LE
#undef QTRY_COMPARE_GT
#undef QTRY_COMPARE_GE
#undef QTRY_COMPARE_EQ_WITH_TIMEOUT
#undef QTRY_COMPARE_NE_WITH_TIMEOUT
#undef QTRY_COMPARE_LT_WITH_TIMEOUT
#undef QTRY_COMPARE_LE_WITH_TIMEOUT
#undef QTRY_COMPARE_GT_WITH_TIMEOUT
#undef QTRY_COMPARE_GE_WITH_TIMEOUT
#undef QTEST
#define QSKIP(...) LUMETTA_QTEST_ONLY(QSKIP)
#define QEXPECT_FAIL(...) LUMETTA_QTEST_ONLY(QEXPECT_FAIL)
#define QCOMPARE_EQ(...) LUMETTA_QTEST_ONLY(QCOMPARE_EQ)
#define QCOMPARE_NE(...) LUMETTA_QTEST_ONLY(QCOMPARE_NE)
#define QCOMPARE_LT(...) LUMETTA_QTEST_ONLY(QCOMPARE_LT)
#define QCOMPARE_LE(...) LUMETTA_QTEST_ONLY(QCOMPARE_LE)
#define QCOMPARE_GT(...) LUMETTA_QTEST_ONLY(QCOMPARE_GT)
#define QCOMPARE_GE(...) LUMETTA_QTEST_ONLY(QCOMPARE_GE)
#define QTRY_COMPARE_EQ(...) LUMETTA_QTEST_ONLY(QTRY_COMPARE_EQ)
#define QTRY_COMPARE_NE(...) LUMETTA_QTEST_ONLY(QTRY_COMPARE_NE)
#define QTRY_COMPARE_LT(...) LUMETTA_QTEST_ONLY(QTRY_COMPARE_LT)
#define QTRY_COMPARE_LE(...) LUMETTA_QTEST_ONLY(QTRY_COMPARE_LE)
#define QTRY_COMPARE_GT(...) LUMETTA_QTEST_ONLY(QTRY_COMPARE_GT)
#define QTRY_COMPARE_GE(...) LUMETTA_QTEST_ONLY(QTRY_COMPARE_GE)
#define QTRY_COMPARE_EQ_WITH_TIMEOUT(...) LUMETTA_QTEST_ONLY(QTRY_COMPARE_EQ_WITH_TIMEOUT)
#define QTRY_COMPARE_NE_WITH_TIMEOUT(...) LUMETTA_QTEST_ONLY(QTRY_COMPARE_NE_WITH_TIMEOUT)
#define QTRY_COMPARE_LT_WITH_TIMEOUT(...) LUMETTA_QTEST_ONLY(QTRY_COMPARE_LT_WITH_TIMEOUT)
#define QTRY_COMPARE_LE_WITH_TIMEOUT(...) LUMETTA_QTEST_ONLY(QTRY_COMPARE_LE_WITH_TIMEOUT)
#define QTRY_COMPARE_GT_WITH_TIMEOUT(...) LUMETTA_QTEST_ONLY(QTRY_COMPARE_GT_WITH_TIMEOUT)
#define QTRY_COMPARE_GE_WITH_TIMEOUT(...) LUMETTA_QTEST_ONLY(QTRY_COMPARE_GE_WITH_TIMEOUT)
#define QTEST(...) LUMETTA_QTEST_ONLY(QTEST)
