// The controls on their own: the strip's layout and scrolling, the tab bar, the stepped
// slider's and the vignette slider's arithmetic.
#include "MVAdjustVignetteSlider.h"
#include "MVSliderView.h"
#include "MVStripButton.h"
#include "MVStripView.h"
#include "MVTabBar.h"
#include "MVTopBar.h"
#include "modes_support.h"

#include "kit/Screen.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>

using namespace modes_tests;

namespace {

QList<kit::View*> buttons(int count)
{
    QList<kit::View*> items;
    for (int i = 0; i < count; ++i) items.append(new MVStripButton(QString::number(i), QImage(), QImage()));
    return items;
}

// Forwards mode changes to a top bar, as the editor does.
struct TitleDelegate : RecordingDelegate {
    MVTopBar* bar = nullptr;
    void mvModeChanged(unsigned mode) override
    {
        RecordingDelegate::mvModeChanged(mode);
        bar->mvModeChangedTo(int(mode));
    }
};

} // namespace

TEST(MVStripButton, TitlesStayLegibleAndWholeAtAnyLength)
{
    // Tool, colour and look titles, the longest the bundle has among them.
    const char* titles[] = {"Clean", "Spot heal", "Golden Hour", "Teal & Orange", "Mono Contrast"};
    for (const char* title : titles) {
        MVStripButton button(title, QImage(), QImage());
        const kit::Label* label = button.titleLabel();
        SCOPED_TRACE(title);
        EXPECT_GE(label->font().pixelSize(), 11);
        // Every line the title takes fits the label, which lies in the button, under its square.
        const QFontMetricsF metrics(label->font());
        const QRectF frame = label->frame();
        EXPECT_TRUE(button.bounds().adjusted(0, 0, 0, 1).contains(QRectF(frame.x(), frame.y(), frame.width(), 1)));
        if (label->numberOfLines() == 1) {
            EXPECT_LE(metrics.horizontalAdvance(title), frame.width());
            // Centred in its frame, the line starts below the square.
            EXPECT_GE(frame.center().y() - metrics.height() / 2, button.baseCircle()->frame().bottom());
        } else {
            // The letters of the first line start below the square (the label may rise into the
            // room the font leaves above its capitals), and both lines end inside the button:
            // the tab bar right under the strip would cut them.
            EXPECT_GE(frame.top() + metrics.ascent() - metrics.capHeight(), button.baseCircle()->frame().bottom());
            const QRectF wrapped = metrics.boundingRect(QRectF(QPointF(), frame.size()), Qt::TextWordWrap, title);
            EXPECT_LE(wrapped.width(), frame.width());
            EXPECT_LE(wrapped.height(), frame.height());
            EXPECT_LE(frame.top() + wrapped.height(), button.size().height());
        }
    }
}

TEST(MVStripView, AShortRowStandsCentredAndContentIsAsWideAsItsItems)
{
    Scene screen(QSizeF(320, 568));
    auto* strip = new MVStripView(QRectF(0, 400, 320, 80), buttons(3), screen.root);
    EXPECT_EQ(strip->contentSize(), QSizeF(210, 80));
    EXPECT_DOUBLE_EQ(strip->pos().x(), 55);
    EXPECT_DOUBLE_EQ(strip->items()[2]->pos().x(), 140);

    auto* wide = new MVStripView(QRectF(0, 400, 320, 80), buttons(12), screen.root);
    EXPECT_DOUBLE_EQ(wide->pos().x(), 0);
    EXPECT_DOUBLE_EQ(wide->contentSize().width(), 840);
}

TEST(MVStripView, ShowingPopsInTheFirstScreenfulAndOneMore)
{
    Scene screen(QSizeF(320, 568));
    auto* strip = new MVStripView(QRectF(0, 400, 320, 80), buttons(12), screen.root);
    strip->setContentOffset(QPointF(100, 0));
    strip->setHidden(true);
    strip->setHidden(false);
    EXPECT_EQ(strip->contentOffset(), QPointF(0, 0));
    const QList<kit::View*> items = strip->items();
    for (int i = 0; i < items.size(); ++i) {
        // 320 / 70 = 4.57: buttons 0 to 4 start from nothing, the others are left alone.
        EXPECT_EQ(items[i]->opacity(), i <= 4 ? 0.0 : 1.0) << i;
        EXPECT_EQ(items[i]->scale(), i <= 4 ? 0.4 : 1.0) << i;
    }
}

TEST(MVStripView, ADragThatStartsOnAButtonScrollsInsteadOfPressing)
{
    Scene screen(QSizeF(320, 568));
    QList<kit::View*> items = buttons(12);
    int presses = 0;
    for (kit::View* item : items)
        QObject::connect(static_cast<kit::Button*>(item), &kit::Button::touchUpInside, [&presses] { ++presses; });
    auto* strip = new MVStripView(QRectF(0, 400, 320, 80), items, screen.root);

    screen.tap(QPointF(105, 430));   // a plain tap presses button 1
    EXPECT_EQ(presses, 1);
    screen.drag(QPointF(105, 430), QPointF(25, 430));
    EXPECT_EQ(presses, 1);
    EXPECT_DOUBLE_EQ(strip->contentOffset().x(), 80);
    EXPECT_FALSE(static_cast<kit::Button*>(items[1])->isHighlighted());
    screen.drag(QPointF(300, 430), QPointF(-2000, 430));   // never beyond the last button
    EXPECT_DOUBLE_EQ(strip->contentOffset().x(), 840 - 320);
}

TEST_F(ModesTest, TabsSwitchModesOnTouchDownAndSlidingCrossesEveryTab)
{
    Scene screen;
    TitleDelegate titles;
    titles.bar = new MVTopBar(screen.root);
    modes().setDelegate(&titles);
    auto* bar = new MVTabBar(modes().context(), screen.root);
    bar->setFrame(QRectF(0, 667 - 49, 375, 49));
    ASSERT_EQ(bar->tabs().size(), 4);
    EXPECT_DOUBLE_EQ(bar->tabs()[1]->size().width(), 93.75);
    EXPECT_TRUE(bar->tabs()[0]->isSelected());

    // The reshape tab acts as soon as the finger goes down.
    screen.mouse(QEvent::GraphicsSceneMousePress, QPointF(140, 640));
    EXPECT_EQ(modes().mvCurrentMode(), 4u);
    EXPECT_EQ(titles.bar->titleLabel()->text(), "Reshape");
    screen.mouse(QEvent::GraphicsSceneMouseRelease, QPointF(140, 640));

    // Touching the selected tab does nothing.
    titles.modes.clear();
    screen.tap(QPointF(140, 640));
    EXPECT_TRUE(titles.modes.empty());

    // From retouch to looks: reshape, tones and looks in turn.
    screen.tap(QPointF(20, 640));
    titles.modes.clear();
    screen.drag(QPointF(20, 640), QPointF(360, 640), 12);
    EXPECT_EQ(titles.modes, (std::vector<unsigned>{4, 3, 2}));
    EXPECT_EQ(titles.bar->titleLabel()->text(), "Looks");
    EXPECT_TRUE(bar->tabs()[3]->isSelected());
    EXPECT_FALSE(bar->tabs()[0]->isSelected());

    const std::pair<int, const char*> titlesForTabs[] = {{0, "Retouch"}, {2, "Tones"}};
    for (const auto& [tab, title] : titlesForTabs) {
        screen.tap(bar->tabs()[tab]->mapToScene(QPointF(40, 20)));
        EXPECT_EQ(modes().mvCurrentMode(), MVTabBar::modeForTab(tab));
        EXPECT_EQ(titles.bar->titleLabel()->text(), title);
    }
    modes().setDelegate(&delegate);
}

TEST(MVTabBar, TabUnderTheFinger)
{
    // 375 / 4 = 93.75: x = 200 is the tones tab.
    EXPECT_EQ(MVTabBar::tabIndexForX(200, 375), 2);
    EXPECT_EQ(MVTabBar::tabIndexForX(0, 375), 0);
    EXPECT_EQ(MVTabBar::tabIndexForX(374.9, 375), 3);
    EXPECT_EQ(MVTabBar::tabIndexForX(375, 375), -1);
    EXPECT_EQ(MVTabBar::tabIndexForX(-1, 375), -1);
}

TEST(MVSliderView, StepsFromPositions)
{
    // Steps are fifths of the width; centres are s / 2 + i x s with s = width / 5 - 1.
    EXPECT_EQ(MVSliderView::stepForX(0, 300), 0);
    EXPECT_EQ(MVSliderView::stepForX(59.9, 300), 0);
    EXPECT_EQ(MVSliderView::stepForX(60, 300), 1);
    EXPECT_EQ(MVSliderView::stepForX(299, 300), 4);
    EXPECT_EQ(MVSliderView::stepForX(300, 300), -1);
    EXPECT_EQ(MVSliderView::stepForX(-3, 300), -1);
    EXPECT_DOUBLE_EQ(MVSliderView::stepCenterX(0, 300), 29.5);
    EXPECT_DOUBLE_EQ(MVSliderView::stepCenterX(4, 300), 29.5 + 4 * 59);
}

TEST(MVSliderView, SelectingCommittingAndGoingBack)
{
    Scene screen;
    struct Counter : MVSliderViewDelegate {
        int changes = 0;
        void mvSliderValueChanged() override { ++changes; }
    } counter;
    MVSliderView slider(QRectF(0, 0, 300, 60));
    slider.setDelegate(&counter);
    EXPECT_EQ(slider.currentValue(), 0);
    EXPECT_EQ(slider.currentValueString(), "0");

    slider.refreshSelection(QPointF(190, 30));
    EXPECT_EQ(slider.currentValue(), 3);
    EXPECT_EQ(slider.currentValueString(), "3");
    EXPECT_EQ(counter.changes, 1);
    EXPECT_DOUBLE_EQ(slider.focusRing()->center().x(), slider.increments()[3]->center().x());
    slider.refreshSelection(QPointF(200, 30));   // same step: nothing
    slider.refreshSelection(QPointF(400, 30));   // outside: nothing
    EXPECT_EQ(counter.changes, 1);

    slider.saveChanges(true);
    EXPECT_EQ(slider.previousValue(), 3);
    slider.refreshSelection(QPointF(10, 30));
    slider.saveChanges(false);
    EXPECT_EQ(slider.currentValue(), 3);
}

TEST(MVAdjustVignetteSlider, AmountAndKnobFromTheFingersHeight)
{
    const double t = 300;
    EXPECT_DOUBLE_EQ(MVAdjustVignetteSlider::amountForY(0, t), 1.0);
    EXPECT_DOUBLE_EQ(MVAdjustVignetteSlider::amountForY(-50, t), 1.0);
    EXPECT_DOUBLE_EQ(MVAdjustVignetteSlider::amountForY(75, t), 0.75);
    EXPECT_DOUBLE_EQ(MVAdjustVignetteSlider::amountForY(t, t), 0.0);
    EXPECT_DOUBLE_EQ(MVAdjustVignetteSlider::amountForY(t + 40, t), 0.0);
    EXPECT_DOUBLE_EQ(MVAdjustVignetteSlider::knobYForY(-20, t), 16);
    EXPECT_DOUBLE_EQ(MVAdjustVignetteSlider::knobYForY(150, t), 150);
    EXPECT_DOUBLE_EQ(MVAdjustVignetteSlider::knobYForY(900, t), t + 13);
}

TEST_F(ModesTest, WithoutAnEngineDraggingTheVignetteSliderMovesOnlyTheKnob)
{
    Scene screen;
    MVAdjustVignetteSlider slider(EditorModeController::mvAdjustFrameRight(), modes().context());
    const double t = slider.trackHeight();
    EXPECT_DOUBLE_EQ(t, 667 - 129 - 79 - 70 - 30);
    slider.trackingPoint(QPointF(0, 0));
    EXPECT_EQ(slider.powerLabel()->text(), "10");
    EXPECT_DOUBLE_EQ(slider.thumb()->center().y(), 16);
    slider.trackingPoint(QPointF(0, t * 0.64));
    EXPECT_EQ(slider.powerLabel()->text(), "4");
    slider.trackingPoint(QPointF(0, t + 100));
    EXPECT_EQ(slider.powerLabel()->text(), "0");
    EXPECT_DOUBLE_EQ(slider.thumb()->center().y(), t + 13);
}

TEST(EditorModeController, FramesFromTheScreen)
{
    kit::Screen::set(QSizeF(375, 667), 2.0);
    EXPECT_EQ(EditorModeController::mvStripFrame(), QRectF(0, 538, 375, 80));
    EXPECT_EQ(EditorModeController::mvAdjustFrameRight(), QRectF(325, 114, 50, 667 - 129 - 79 - 70));
    EXPECT_EQ(EditorModeController::mvAdjustFrameEraser(), QRectF(255, 468, 120, 50));
    EXPECT_EQ(EditorModeController::mvAdjustFrameUndo(), QRectF(0, 468, 120, 50));
    EXPECT_EQ(EditorModeController::mvAdjustFrameLeft(), QRectF(0, 274 - 24, 50, 120));
    EditorModeController controller;
    EXPECT_EQ(controller.editorBounds(), QRectF(0, 44, 375, 667 - 93));
}
