/*
 * Checks the two indicators. A progress indicator shows its rings from construction and gains a
 * percentage label on the first setProgress; its text, ring stroke and stored value then follow
 * each value. Once it has popped in, taps on its label or elsewhere inside it go to its button and
 * never to the view behind. A loading indicator is animating from construction: its arc turns
 * within 100 ms while its stroke end stays within 0.15..0.85.
 */
#include "MVLoadingIndicator.h"
#include "MVProgressIndicator.h"
#include "RingLayer.h"
#include "widget_test_support.h"

#include <gtest/gtest.h>

using widget_tests::Screen;

TEST(MVProgressIndicator, PercentageAndRingFollowTheProgress)
{
    Screen screen;
    auto* indicator = new MVProgressIndicator(screen.root);
    EXPECT_EQ(indicator->size(), QSizeF(80, 80));
    EXPECT_EQ(indicator->progressLabel(), nullptr);   // only the rings until the first value
    // The label rounds to whole percent and is not capped: 0.996 gives 99.6, shown as "100%", and
    // 1.2 gives "120%".
    const std::vector<std::tuple<double, QString>> table = {
        {0.0, "0%"}, {0.5, "50%"}, {0.996, "100%"}, {1.2, "120%"}};
    for (const auto& [value, text] : table) {
        indicator->setProgress(value);
        EXPECT_EQ(indicator->progressLabel()->text(), text);
        EXPECT_DOUBLE_EQ(indicator->progressCircle()->strokeEnd(), value);   // drawn clamped, stored as given
        EXPECT_DOUBLE_EQ(indicator->progress(), value);
    }
}

TEST(MVProgressIndicator, ATapAnywhereReachesItsButton)
{
    Screen screen;
    auto* indicator = new MVProgressIndicator(screen.root);
    indicator->setCenter(QPointF(187.5, 333.5));
    indicator->setProgress(0.3);
    // Waits 500 ms plus the 250 ms late-tick margin, so the pop-in scale has reached 1.0.
    Screen::settle(500);   // popped in
    EXPECT_DOUBLE_EQ(indicator->scale(), 1.0);
    int cancels = 0;
    QObject::connect(indicator->button(), &kit::Button::touchUpInside, [&] { ++cancels; });
    screen.tap(QPointF(187.5, 333.5));   // over the label
    // This point is 36 points from the centre (sqrt(30² + 20²) ≈ 36.06), inside the 80 x 80
    // indicator's 40-point radius.
    screen.tap(QPointF(187.5 - 30, 333.5 + 20));
    EXPECT_EQ(cancels, 2);
    // No touch reached the root view, so neither tap passed through the indicator.
    EXPECT_EQ(screen.root->touches, 0);
}

TEST(MVLoadingIndicator, AnimatesFromTheMomentItIsMade)
{
    MVLoadingIndicator indicator;
    EXPECT_EQ(indicator.size(), QSizeF(55, 55));
    EXPECT_TRUE(indicator.isAnimating());
    const double before = indicator.arc()->rotation();
    QTest::qWait(100);
    EXPECT_NE(indicator.arc()->rotation(), before);
    EXPECT_GE(indicator.arc()->strokeEnd(), 0.15);
    EXPECT_LE(indicator.arc()->strokeEnd(), 0.85);
}
