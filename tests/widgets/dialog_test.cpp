/*
 * Checks KSDialog's button layouts, its size, centring and grow-in, and its one-at-a-time queue.
 * It also checks single-fire presses, touches beside the panel, retitling, and building without a
 * target, plus the older MVDialog. Each test builds its own Screen, so dialogs never queue across
 * tests. An empty callback passed to showWithText means that button is not built. A dialog ends
 * through onAction, onDismiss or removeFromSuperview, and ending the visible one releases the next
 * waiting one. Screen::settle runs the 400 ms grow-in and the closing animation.
 */
#include "KSDialog.h"
#include "MVDialog.h"
#include "kit/ViewTags.h"
#include "widget_test_support.h"

#include <gtest/gtest.h>

#include <QPointer>

using widget_tests::Screen;

namespace {
// Frames are given relative to the button row; the test shifts them down by the row's top.
struct Layout {
    const char* name;
    bool action, dismiss;
    QRectF actionFrame, dismissFrame;   // empty: no such button
};
} // namespace

TEST(KSDialog, ButtonsForEachPairOfCallbacks)
{
    // The 250-wide panel splits into two 125-wide halves, with Cancel on the left and Ok on the
    // right. Ok alone takes the full 250.
    const std::vector<Layout> table = {
        {"both", true, true, QRectF(125, 0, 125, 44), QRectF(0, 0, 125, 44)},
        {"action only", true, false, QRectF(0, 0, 250, 44), QRectF()},
        {"dismiss only", false, true, QRectF(), QRectF(0, 0, 125, 44)},
        {"neither", false, false, QRectF(), QRectF()},
    };
    for (const Layout& row : table) {
        SCOPED_TRACE(row.name);
        // A fresh Screen per row keeps an earlier row's dialog from holding this one in the queue.
        Screen screen;
        // A default-constructed Callback asks for no button on that side.
        auto* dialog = (new KSDialog)->showWithText("Reset to original?", row.action ? [] {} : KSDialog::Callback(),
                                                    row.dismiss ? [] {} : KSDialog::Callback(), screen.root);
        // The buttons take the bottom 44 points of the panel, whatever the text height.
        const double rowTop = dialog->size().height() - 44;
        ASSERT_EQ(dialog->actionButton() != nullptr, row.action);
        ASSERT_EQ(dialog->dismissButton() != nullptr, row.dismiss);
        if (row.action) {
            EXPECT_EQ(dialog->actionButton()->frame(), row.actionFrame.translated(0, rowTop));
            EXPECT_EQ(dialog->actionButton()->title(), "Ok");
        }
        if (row.dismiss) {
            EXPECT_EQ(dialog->dismissButton()->frame(), row.dismissFrame.translated(0, rowTop));
            EXPECT_EQ(dialog->dismissButton()->title(), "Cancel");
            // The light divider at the right edge of "Cancel".
            const auto children = dialog->dismissButton()->childItems();
            ASSERT_EQ(children.size(), 1);
            const auto* divider = static_cast<kit::View*>(children[0]);
            // The divider is the last one-point column inside the 125-wide Cancel button.
            EXPECT_EQ(divider->frame(), QRectF(124, 0, 1, 44));
            EXPECT_EQ(divider->backgroundColor(), QColor(229, 229, 229));
        }
    }
}

TEST(KSDialog, PanelSizeFollowsTheTextAndSitsOnTheTargetsCentre)
{
    Screen screen;
    auto* dialog = (new KSDialog)->showWithText("Reset to original?", [] {}, [] {}, screen.root);
    const double textHeight = KSDialog::textViewHeightForAttributedText("Reset to original?", 220);
    // The height is 15 above the text, 15 below and the 44-point button row: textHeight + 74. The
    // text width is 250 − 2 × 15 = 220.
    EXPECT_EQ(dialog->size(), QSizeF(250, textHeight + 74));
    EXPECT_EQ(dialog->textView()->frame(), QRectF(15, 15, 220, textHeight));
    // On the 375×667 screen the centre is (187.5, 333.5).
    EXPECT_EQ(dialog->center(), QPointF(375 / 2.0, 667 / 2.0));
    EXPECT_DOUBLE_EQ(dialog->scale(), 0.8);   // grows in from 80 %
    Screen::settle(400);
    EXPECT_DOUBLE_EQ(dialog->scale(), 1.0);

    const QString longText = QString("All changes will be lost, continue? ").repeated(12);
    // nullptr as the dismiss callback means this dialog has no Cancel button.
    auto* tall = (new KSDialog)->showWithText(longText, [] {}, nullptr, screen.root);
    EXPECT_GT(tall->size().height(), dialog->size().height() + 100);   // grows, never scrolls
    EXPECT_TRUE(tall->isWaiting());   // behind the one not answered yet

    // A resized window keeps both on its current centre.
    for (const QSizeF size : {QSizeF(1200, 800), QSizeF(300, 480), QSizeF(1920, 1040)}) {
        screen.root->setSize(size);
        EXPECT_EQ(dialog->center(), QPointF(size.width() / 2, size.height() / 2));
        EXPECT_EQ(tall->center(), QPointF(size.width() / 2, size.height() / 2));
    }
    // Answering the first dialog releases the tall one. It becomes visible, sits above, and is
    // centred on the latest size, 1920×1040, at (960, 520).
    dialog->onAction();
    EXPECT_TRUE(tall->isVisible());
    EXPECT_GT(tall->zValue(), dialog->zValue());   // topmost subview
    EXPECT_EQ(tall->center(), QPointF(1920 / 2.0, 1040 / 2.0));
}

// One dialog at a time over a view: the others wait, hidden, in the order they came, and the
// next shows once the one on screen is answered (either button) or taken away by its screen.
TEST(KSDialog, OneDialogAtATimeTheOthersWaitInTheOrderTheyCame)
{
    // Each case ends the first dialog a different way; the queue must advance the same way for all
    // three.
    struct Case {
        const char* name;
        std::function<void(KSDialog*)> endFirst;
    };
    const Case cases[] = {
        {"answered Ok", [](KSDialog* dialog) { dialog->onAction(); }},
        {"answered Cancel", [](KSDialog* dialog) { dialog->onDismiss(); }},
        {"taken away", [](KSDialog* dialog) { dialog->removeFromSuperview(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        auto* saved = (new KSDialog)->showWithText("Saved to Pictures/Lumetta", [] {}, [] {}, screen.root);
        auto* rate = (new KSDialog)->showWithText("Rate?", [] {}, [] {}, screen.root);
        // The tag is set on a dialog that is still waiting.
        kit::setTag(rate, 1500);
        auto* third = (new KSDialog)->showWithText("Reset help guides?", [] {}, [] {}, screen.root);
        auto* fourth = (new KSDialog)->showWithText("Logout from Dropbox?", [] {}, [] {}, screen.root);
        EXPECT_TRUE(saved->isVisible());
        for (KSDialog* waiting : {rate, third, fourth}) {
            EXPECT_TRUE(waiting->isWaiting());
            EXPECT_FALSE(waiting->isVisible());
        }
        EXPECT_EQ(kit::viewWithTag(screen.root, 1500), rate);   // a waiting prompt is not asked twice
        Screen::settle(400);
        // Names starting with 't' save as "taken" and both answered cases save as "answered", so
        // the Cancel run overwrites the Ok run's picture.
        Screen::save(screen.render(QRectF(0, 0, 375, 667)), QString("dialog_one_at_a_time_") + (c.name[0] == 't' ? "taken" : "answered"));

        // Ending the first dialog shows the second one created, not a later one. The third stays
        // hidden.
        c.endFirst(saved);
        EXPECT_FALSE(rate->isWaiting());
        EXPECT_TRUE(rate->isVisible());
        EXPECT_FALSE(third->isVisible());
        EXPECT_DOUBLE_EQ(rate->scale(), 0.8);   // it grows in as any dialog does
        Screen::settle(400);
        EXPECT_DOUBLE_EQ(rate->scale(), 1.0);

        // A waiting dialog its screen takes away leaves the line; the next after it shows.
        third->removeFromSuperview();
        rate->onDismiss();
        EXPECT_TRUE(fourth->isVisible());
        EXPECT_FALSE(fourth->isWaiting());
    }
}

TEST(KSDialog, OnePressRunsOneCallbackOnceAndTheDialogLeaves)
{
    Screen screen;
    int actions = 0, dismissals = 0;
    QPointer<KSDialog> dialog = (new KSDialog)->showWithText("Use image from Snapfen?", [&] { ++actions; },
                                                             [&] { ++dismissals; }, screen.root);
    Screen::settle(400);
    const QPointF ok = dialog->actionButton()->mapToScene(dialog->actionButton()->bounds().center());
    screen.tap(ok);
    // The tap on Ok is kept by the panel and not counted by the root.
    EXPECT_EQ(screen.root->touches, 0);   // the press stayed on the panel
    screen.tap(ok);       // a quick second press while it closes
    dialog->onAction();   // and a direct second call
    // Neither the repeated tap nor the direct call runs the action again, and the dismiss callback
    // never runs.
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(dismissals, 0);
    // After the 700 ms close, the dialog has been deleted.
    Screen::settle(700);
    EXPECT_TRUE(dialog.isNull());
}

TEST(KSDialog, TouchesBesideThePanelReachTheScreenAndRetitlingWorksOnlyOnExistingButtons)
{
    Screen screen;
    int dismissals = 0;
    // Only the Cancel button exists, because the action callback is null.
    auto* dialog = (new KSDialog)->showWithText("Logout from Dropbox?", nullptr, [&] { ++dismissals; }, screen.root);
    kit::setTag(dialog, 1001);
    Screen::settle(400);
    // (10, 10) is far from the centred panel, so the root counts the tap.
    screen.tap(QPointF(10, 10));
    EXPECT_EQ(screen.root->touches, 1);
    // (125, 20) in the dialog's own coordinates is the top middle of the panel, over the text.
    screen.tap(dialog->mapToScene(QPointF(125, 20)));   // on the panel's text: kept by the panel
    EXPECT_EQ(screen.root->touches, 1);
    EXPECT_EQ(kit::viewWithTag(screen.root, 1001), dialog);

    dialog->setActionText("Rate");   // there is no action button: nothing happens
    dialog->setDismissText("Maybe later");
    // With no action button, setActionText is ignored and actionText stays empty. The dismiss
    // title does change.
    EXPECT_EQ(dialog->actionText(), QString());
    EXPECT_EQ(dialog->dismissText(), "Maybe later");
    screen.tap(dialog->dismissButton()->mapToScene(dialog->dismissButton()->bounds().center()));
    EXPECT_EQ(dismissals, 1);
}

TEST(KSDialog, WithoutATargetItIsBuiltButNotShown)
{
    // With no target, nothing takes the dialog as a child, so the unique_ptr is its only owner.
    std::unique_ptr<KSDialog> dialog(new KSDialog);
    int actions = 0;
    dialog->showWithText("Saved", [&] { ++actions; }, nullptr, nullptr);
    EXPECT_EQ(dialog->parentItem(), nullptr);
    // A scale of 1.0 shows the 80 % grow-in was not started.
    EXPECT_DOUBLE_EQ(dialog->scale(), 1.0);
    // The callback still runs even though the dialog was never shown.
    dialog->onAction();
    EXPECT_EQ(actions, 1);
}

TEST(MVDialog, OlderPanelOnlyRunsItsCallbacks)
{
    std::unique_ptr<MVDialog> dialog(new MVDialog);
    int actions = 0;
    // initWithText gives the older panel no parent and, with a null dismiss callback, no Cancel
    // button.
    dialog->initWithText("Reset help guides?", [&] { ++actions; }, nullptr);
    EXPECT_EQ(dialog->backgroundColor(), QColor(51, 51, 51));
    EXPECT_EQ(dialog->parentItem(), nullptr);
    EXPECT_EQ(dialog->dismissButton(), nullptr);
    dialog->onAction();
    dialog->onAction();
    EXPECT_EQ(actions, 2);   // it never closes itself
}
