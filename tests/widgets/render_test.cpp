// Pictures of every widget in its states, for a person to look at. Each test also checks
// a few pixels of the look (panel, accent and text colours) in its picture.
#include "KSDialog.h"
#include "KSHelpCurtain.h"
#include "MVHelpOverlay.h"
#include "MVLoadingIndicator.h"
#include "MVProgressIndicator.h"
#include "MVTopBar.h"
#include "kit/Clock.h"
#include "widget_test_support.h"

#include <gtest/gtest.h>

using widget_tests::Screen;

namespace {
// kPanel is the expected colour of dialog panels and top bars, and kRed the accent looked for in
// help curtains.
const QColor kPanel(39, 42, 49);
const QColor kRed(238, 55, 65);

// Compares red, green and blue each within the tolerance and ignores alpha, so small rendering
// differences still match.
bool near(QColor a, QColor b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Each test installs its own manual clock as the shared clock, then sets the shared clock back to
// nullptr in the destructor, before that clock is destroyed with the fixture.
struct RenderFixture : ::testing::Test {
    kit::ManualClock clock;   // curtains stay up while we look
    RenderFixture() { kit::Clock::setShared(&clock); }
    ~RenderFixture() override { kit::Clock::setShared(nullptr); }
};
} // namespace

TEST_F(RenderFixture, Dialogs)
{
    Screen two;
    auto* both = (new KSDialog)->showWithText("All changes will be lost, continue?", [] {}, [] {}, two.root);
    Screen one;
    auto* single = (new KSDialog)->showWithText("PSD uploaded to Dropbox", [] {}, nullptr, one.root);
    Screen::settle(400);
    for (auto [screen, dialog, name] : {std::tuple{&two, both, "dialog_two_buttons"}, std::tuple{&one, single, "dialog_one_button"}}) {
        // The picture covers the dialog plus 30 points on each side at scale 2, so image pixel =
        // (point − area origin) × 2. Pixel (70, 70) is area point (35, 35), 5 points inside the
        // panel's top-left corner.
        const QRectF area = dialog->frame().adjusted(-30, -30, 30, 30);
        const QImage image = screen->render(area);
        Screen::save(image, name);
        EXPECT_TRUE(near(image.pixelColor(60 + 10, 60 + 10), kPanel)) << name;   // panel corner area
        // Treats the action button's frame as relative to the dialog. It moves 4 points into the
        // button, adds the 30-point margin and doubles for scale 2.
        const QPointF button = (dialog->actionButton()->frame().topLeft() + QPointF(4, 4) + QPointF(30, 30)) * 2;
        EXPECT_TRUE(near(image.pixelColor(button.toPoint()), Qt::white)) << name;
    }
}

TEST_F(RenderFixture, Curtains)
{
    const QString text = "Tap on the spots you want to remove. Pinch to zoom in for precise work.";
    Screen plain;
    auto* bar = new MVTopBar(plain.root);
    bar->mvModeChangedTo(1);
    (new KSHelpCurtain)->showWithText(text, 3, plain.root);
    bar->setShowHelpFocus(true);
    Screen withButton;
    (new MVTopBar(withButton.root))->mvModeChangedTo(3);
    auto* curtain = (new KSHelpCurtain)->showWithText(text, 1, withButton.root, [] {});
    Screen noPicture;
    (new MVTopBar(noPicture.root))->mvModeChangedTo(4);
    (new KSHelpCurtain)->showWithText("Drag to push features into shape.", 0, noPicture.root);
    Screen::settle(1200);

    // The area covers the 44-point bar, the second curtain's height and 20 points below it. The
    // same area is used for all three pictures.
    const QRectF area(0, 0, 375, 44 + curtain->size().height() + 20);
    const QImage a = plain.render(area);
    const QImage b = withButton.render(area);
    Screen::save(a, "curtain_tap_picture");
    Screen::save(b, "curtain_show_me_how");
    Screen::save(noPicture.render(area), "curtain_no_picture");
    // Pixel (400, 96) is point (200, 48), 4 points below the bar's bottom edge.
    EXPECT_TRUE(near(a.pixelColor(2 * 200, 2 * 48), kRed));
    // This point lies 5 points in from the left and 5 points above the second curtain's bottom
    // edge.
    EXPECT_TRUE(near(b.pixelColor(2 * 5, 2 * int(44 + curtain->size().height() - 5)), kRed));
}

TEST_F(RenderFixture, TopBars)
{
    Screen screen;
    auto* normal = new MVTopBar(screen.root);
    normal->mvModeChangedTo(2);
    auto* loading = new MVTopBar(screen.root);
    loading->setY(60);
    loading->loadingWithTitle("Loading");
    auto* glowing = new MVTopBar(screen.root);
    glowing->setY(120);
    glowing->mvModeChangedTo(1);
    glowing->setShowHelpFocus(true);
    Screen::settle(400);
    const QImage image = screen.render(QRectF(0, 0, 375, 170));
    Screen::save(image, "topbar_states");
    Screen::save(screen.render(QRectF(0, 0, 375, 44)), "topbar_normal");
    Screen::save(screen.render(QRectF(0, 60, 375, 44)), "topbar_loading");
    Screen::save(screen.render(QRectF(0, 120, 375, 44)), "topbar_help_glow");
    EXPECT_TRUE(near(image.pixelColor(2 * 100, 2 * 5), kPanel));
    // Pixel row 87 (2 × 44 − 1) is the bar's last row at scale 2, covered by the 0.5-point border
    // at y 43.5..44.
    EXPECT_TRUE(near(image.pixelColor(2 * 100, 2 * 44 - 1), QColor(28, 29, 34)));   // the border line
}

TEST_F(RenderFixture, Indicators)
{
    Screen screen(QSizeF(240, 120));
    auto* loading = new MVLoadingIndicator(screen.root);
    loading->setCenter(QPointF(60, 60));
    auto* progress = new MVProgressIndicator(screen.root);
    progress->setCenter(QPointF(170, 60));
    progress->setProgress(0.42);
    Screen::settle(600);
    const QImage image = screen.render(QRectF(0, 0, 240, 120));
    Screen::save(image, "indicators");
    EXPECT_TRUE(near(image.pixelColor(2 * 60, 2 * 60), Qt::white));    // the loading disc's centre
    // The sample is 10 pixels (5 points) above the progress indicator's centre, off the "42%"
    // label there.
    EXPECT_TRUE(near(image.pixelColor(2 * 170, 2 * 60 - 10), Qt::white));  // the progress disc
    EXPECT_EQ(progress->progressLabel()->text(), "42%");
}

TEST_F(RenderFixture, HelpOverlay)
{
    Screen screen;
    auto* bar = new MVTopBar(screen.root);
    bar->mvModeChangedTo(2);
    auto* dialog = (new KSDialog)->showWithText("Something behind the overlay", [] {}, nullptr, screen.root);
    Screen::settle(400);
    (void)dialog;
    (new MVHelpOverlay)->initHelpOverlayWithText("Tap here to compare before and after.", {290, 22}, screen.root);
    Screen::settle(1200);
    // Rendered at scale 1.0, so pixel (60, 542) is the point 125 points above the screen's bottom.
    const QImage image = screen.render(QRectF(0, 0, 375, 667), 1.0);
    Screen::save(image, "help_overlay");
    EXPECT_TRUE(near(image.pixelColor(60, 667 - 125), Qt::white));   // the "Got it!" button
}
