/*
 * Exercises the help curtain band and the help overlay: layout sizes, taps, timed expiry,
 * replacement by tag, and the order of dismiss and action. The fixture installs a ManualClock as
 * the shared clock before any curtain exists and removes it afterwards. The curtain's timer
 * advances only with clock.advance, while Screen::settle lets the slide animations run.
 * showLikeTheEditor repeats the editor's sequence: untag and hide the old curtain, show and tag
 * the new one, wire its dismiss and expire callbacks to switch the glow off, then switch the glow
 * on.
 */
#include "KSHelpCurtain.h"
#include "MVHelpOverlay.h"
#include "MVTopBar.h"
#include "kit/Clock.h"
#include "kit/ViewTags.h"
#include "widget_test_support.h"

#include <gtest/gtest.h>

#include <QPointer>

using widget_tests::Screen;

namespace {

// viewWithTag finds the current curtain by this value; only showLikeTheEditor sets it.
constexpr int kCurtainTag = 5050;
const QString kText = "Tap and hold, then drag to move the clone source.";

// The curtain's life runs on a clock the test moves.
struct CurtainFixture : ::testing::Test {
    kit::ManualClock clock;
    Screen screen;
    // Installed in the constructor so any curtain built in a test reads this clock. The destructor
    // resets it to null so no later test keeps a pointer to this fixture's clock.
    CurtainFixture() { kit::Clock::setShared(&clock); }
    ~CurtainFixture() override { kit::Clock::setShared(nullptr); }

    // How the editor shows a curtain: the one carrying the tag leaves untagged, the new one
    // takes the tag, and the help glow is on while it is up.
    KSHelpCurtain* showLikeTheEditor(MVTopBar& bar, const QString& text)
    {
        // The static_cast relies on this tag being carried only by curtains.
        if (auto* old = static_cast<KSHelpCurtain*>(kit::viewWithTag(screen.root, kCurtainTag))) {
            // The old curtain is untagged before the new one is tagged, so a lookup never finds
            // two curtains.
            kit::setTag(old, 0);
            old->hideCurtain();
            bar.setShowHelpFocus(false);
        }
        auto* curtain = (new KSHelpCurtain)->showWithText(text, 3, screen.root);
        kit::setTag(curtain, kCurtainTag);
        // Both callbacks capture the bar by reference, so the bar must outlive any curtain that
        // can still dismiss or expire.
        curtain->setOnDismiss([&bar] { bar.setShowHelpFocus(false); });
        curtain->setOnExpire([&bar] { bar.setShowHelpFocus(false); });
        // The glow goes on last. Hiding the old curtain has just switched it off, so a replacement
        // leaves it on.
        bar.setShowHelpFocus(true);
        return curtain;
    }
};

} // namespace

TEST_F(CurtainFixture, HeightAndTextAreaFollowTheRules)
{
    // 285 is the text width when a picture is shown on the 375-wide screen: 375 − 80 − 10.
    const double h = KSHelpCurtain::textViewHeightForAttributedText(kText, 285);
    auto* plain = (new KSHelpCurtain)->showWithText(kText, 1, screen.root);
    // 16 points above the text and 16 below give the band a height of h + 32.
    EXPECT_EQ(plain->frame(), QRectF(0, 44, 375, h + 32));
    EXPECT_EQ(plain->textView()->frame(), QRectF(75, 16, 285, h));   // 375 - 80 - 10 wide
    EXPECT_EQ(plain->actionButton(), nullptr);

    auto* withButton = (new KSHelpCurtain)->showWithText(kText, 1, screen.root, [] {});
    // The action button adds a 44-point full-width row under the text: h + 32 + 44 = h + 76.
    EXPECT_EQ(withButton->size().height(), h + 76);
    ASSERT_NE(withButton->actionButton(), nullptr);
    EXPECT_EQ(withButton->actionButton()->frame(), QRectF(0, h + 32, 375, 44));
    EXPECT_EQ(withButton->actionButton()->title(), "Show me how");

    // No picture: text from x 10 and wider; an unknown picture code keeps the empty area.
    const double wide = 375 - 15 - 10;
    auto* noPicture = (new KSHelpCurtain)->showWithText(kText, 0, screen.root);
    EXPECT_EQ(noPicture->textView()->frame().topLeft(), QPointF(10, 16));
    EXPECT_EQ(noPicture->textView()->frame().width(), wide);
    // Code 7 is not a known picture but still reserves the picture area, so the text stays at x
    // 75.
    auto* unknown = (new KSHelpCurtain)->showWithText(kText, 7, screen.root);
    EXPECT_EQ(unknown->textView()->frame().x(), 75);
}

TEST_F(CurtainFixture, WideTargetsKeepThePhoneTextWidth)
{
    Screen wide(QSizeF(800, 1000), 1.0);
    auto* curtain = (new KSHelpCurtain)->showWithText(kText, 2, wide.root);
    // On an 800-wide target the width is still worked out from 414: 414 − 80 − 10 = 324.
    EXPECT_EQ(curtain->textView()->frame().width(), 414 - 80 - 10);
}

TEST_F(CurtainFixture, TapDismissesOnceAndTouchesBesideItReachTheScreen)
{
    int dismissed = 0;
    QPointer<KSHelpCurtain> curtain = (new KSHelpCurtain)->showWithText(kText, 3, screen.root);
    curtain->setOnDismiss([&] { ++dismissed; });
    // A content view at y 0 means the slide-in has finished.
    Screen::settle(1100);   // slid in
    EXPECT_DOUBLE_EQ(curtain->contentView()->y(), 0.0);

    // This point is below the band, so the tap passes through to the root and is counted there.
    screen.tap(QPointF(300, 600));   // below the band
    EXPECT_EQ(screen.root->touches, 1);
    screen.tap(QPointF(200, 60));
    // The second tap lands while the curtain is hiding. It neither dismisses again nor reaches the
    // root.
    screen.tap(QPointF(200, 60));
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(curtain->isHiding());
    EXPECT_EQ(screen.root->touches, 1);
    // Once the hide animation ends, the curtain is deleted and the QPointer becomes null.
    Screen::settle(800);
    EXPECT_TRUE(curtain.isNull());
}

TEST_F(CurtainFixture, TheTimerTakesItAwayAndSwitchesTheGlowOffWithoutDismissing)
{
    MVTopBar bar(screen.root);
    int dismissed = 0;
    QPointer<KSHelpCurtain> curtain = showLikeTheEditor(bar, kText);
    curtain->setOnDismiss([&] { ++dismissed; });
    EXPECT_TRUE(bar.showHelpFocus());
    Screen::settle(1100);
    // Expiry must fall after 34.9 and by 35.1 units of manual clock advance.
    clock.advance(34.9);
    EXPECT_FALSE(curtain->isHiding());
    clock.advance(0.2);
    EXPECT_TRUE(curtain->isHiding());
    EXPECT_FALSE(bar.showHelpFocus());
    // Expiry runs the expire callback, which switches the glow off, but never the dismiss
    // callback.
    EXPECT_EQ(dismissed, 0);
    Screen::settle(800);
    EXPECT_TRUE(curtain.isNull());
    // Advancing long after deletion must not reach the deleted curtain.
    clock.advance(100);   // nothing left to fire
}

TEST_F(CurtainFixture, OneCurtainCarriesTheTagAndTheReplacedOneLeavesUntagged)
{
    MVTopBar bar(screen.root);
    QPointer<KSHelpCurtain> first = showLikeTheEditor(bar, kText);
    Screen::settle(1100);
    QPointer<KSHelpCurtain> second = showLikeTheEditor(bar, "Pinch to zoom.");
    // The replaced curtain loses its tag and starts hiding. The lookup now returns the new one,
    // and the glow is back on because the new curtain switched it on after the old one's hide.
    EXPECT_EQ(kit::tag(first), 0);
    EXPECT_TRUE(first->isHiding());
    EXPECT_EQ(kit::viewWithTag(screen.root, kCurtainTag), second.data());
    EXPECT_TRUE(bar.showHelpFocus());
    Screen::settle(800);
    EXPECT_TRUE(first.isNull());
    EXPECT_FALSE(second.isNull());
    // 40 units is past the first curtain's expiry time, after that curtain is already gone.
    clock.advance(40);   // the first one's timer never fires on the gone curtain
}

TEST_F(CurtainFixture, ShowMeHowDismissesRemovesAtOnceThenActs)
{
    std::vector<std::string> order;
    QPointer<KSHelpCurtain> curtain;
    // The QPointer is captured by reference, so the action can see whether the curtain still has a
    // parent when it runs.
    curtain = (new KSHelpCurtain)->showWithText(kText, 2, screen.root, [&] {
        order.push_back(curtain && curtain->parentItem() ? "action while shown" : "action");
    });
    curtain->setOnDismiss([&] { order.push_back("dismiss"); });
    Screen::settle(1100);
    screen.tap(curtain->actionButton()->mapToScene(curtain->actionButton()->bounds().center()));
    // The dismiss callback runs first, and the action runs after the curtain has left its parent;
    // "action while shown" would mean it ran too early.
    EXPECT_EQ(order, (std::vector<std::string>{"dismiss", "action"}));
    // A 10 ms wait is enough for deletion, so pressing the button does not wait for a slide-out.
    QTest::qWait(10);
    EXPECT_TRUE(curtain.isNull());
}

// No fixture here, so no manual clock is installed.
TEST(MVHelpOverlay, BlocksTheScreenAndLeavesWithGotIt)
{
    Screen screen;
    QPointer<MVHelpOverlay> overlay = (new MVHelpOverlay)->initHelpOverlayWithText("Swipe up for tools", {187, 300}, screen.root);
    EXPECT_FALSE(overlay->blurOverlay().isNull());
    EXPECT_EQ(overlay->doneButton()->title(), "Got it!");
    Screen::settle(700);
    // The button is centred horizontally (187.5 − 140 with width 280), and its top sits 150 points
    // above the 667 bottom.
    EXPECT_EQ(overlay->doneButton()->frame(), QRectF(187.5 - 140, 667 - 150, 280, 50));
    // Even the point the overlay was given, 187 by 300, does not let a touch reach the root.
    screen.tap(QPointF(187, 300));   // even in the hole
    EXPECT_EQ(screen.root->touches, 0);
    screen.tap(overlay->doneButton()->mapToScene(overlay->doneButton()->bounds().center()));
    Screen::settle(700);
    EXPECT_TRUE(overlay.isNull());
}
