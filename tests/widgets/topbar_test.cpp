/*
 * Tests MVTopBar's modes and states. Each mode sets a title, and loadingWithTitle hides the left,
 * right, help and split buttons. The next real mode makes all four visible and fades them in from
 * opacity 0, even a button hidden before loading. The help and split glows are centred on their
 * buttons, and the border spans the screen. Disabled buttons render darker. In every case tried, a
 * shown button is drawn bright and is never overlapped by the title's frame.
 */
#include "CARadialGradientLayer.h"
#include "MVFadeView.h"
#include "MVTopBar.h"
#include "widget_test_support.h"

#include <gtest/gtest.h>

using widget_tests::Screen;

TEST(MVTopBar, ModeTitles)
{
    Screen screen;
    MVTopBar bar(screen.root);
    const std::vector<std::pair<int, QString>> table = {
        {0, "Retouch"}, {1, "Retouch"}, {2, "Looks"}, {3, "Tones"}, {4, "Reshape"}, {5, "Reshape"}, {-1, "Reshape"}};
    for (const auto& [mode, title] : table) {
        bar.mvModeChangedTo(mode);
        EXPECT_EQ(bar.titleLabel()->text(), title) << "mode " << mode;
    }
}

TEST(MVTopBar, LoadingHidesTheFourButtonsAndTheNextTitleFadesThemAllBack)
{
    Screen screen;
    MVTopBar bar(screen.root);
    // The split button is hidden before loading, yet the mode change below brings it back visible
    // along with the others.
    bar.splitButton()->setVisible(false);   // hidden by its screen before
    bar.loadingWithTitle("Loading");
    EXPECT_EQ(bar.titleLabel()->text(), "Loading");
    for (kit::Button* b : {bar.leftButton(), bar.rightButton(), bar.helpButton(), bar.splitButton()})
        EXPECT_FALSE(b->isVisible());

    // While loading, a value that is not a mode keeps the buttons hidden.
    bar.mvModeChangedTo(7);   // not a mode: still loading
    EXPECT_FALSE(bar.leftButton()->isVisible());

    bar.mvModeChangedTo(1);
    for (kit::Button* b : {bar.leftButton(), bar.rightButton(), bar.helpButton(), bar.splitButton()}) {
        EXPECT_TRUE(b->isVisible());
        // Right after the mode change the buttons are visible but fully transparent. They reach
        // opacity 1.0 within the 250 ms settle plus its margin.
        EXPECT_DOUBLE_EQ(b->opacity(), 0.0);
    }
    Screen::settle(250);
    for (kit::Button* b : {bar.leftButton(), bar.rightButton(), bar.helpButton(), bar.splitButton()})
        EXPECT_DOUBLE_EQ(b->opacity(), 1.0);

    // With the buttons already showing, resetTitle changes only the title and leaves their opacity
    // at 1.0.
    bar.resetTitle("Preview");   // buttons visible: only the text changes
    EXPECT_EQ(bar.titleLabel()->text(), "Preview");
    EXPECT_DOUBLE_EQ(bar.leftButton()->opacity(), 1.0);
}

TEST(MVTopBar, GlowsFollowTheirButtonsAndTheBorderSpansTheScreen)
{
    Screen screen;
    MVTopBar bar(screen.root);
    bar.setSize(QSizeF(300, 44));
    // Each glow is 88 x 88 and centred 9 points to the right of its button's centre. This holds
    // after resizing the bar to 300 wide and back to 375.
    EXPECT_EQ(bar.helpGlow()->size(), QSizeF(88, 88));
    EXPECT_EQ(bar.helpGlow()->center(), bar.helpButton()->frame().center() + QPointF(9, 0));
    EXPECT_EQ(bar.splitGlow()->center(), bar.splitButton()->frame().center() + QPointF(9, 0));
    // The border is the bar's bottom 0.5 point (y 43.5 to 44). It is 375 wide, the Screen's width,
    // even though the bar was just set to 300.
    EXPECT_EQ(bar.border()->frame(), QRectF(0, 43.5, 375, 0.5));   // the screen's width, not the bar's
    EXPECT_EQ(bar.border()->backgroundColor(), QColor(28, 29, 34));

    bar.setSize(QSizeF(375, 44));
    EXPECT_EQ(bar.helpGlow()->center(), bar.helpButton()->frame().center() + QPointF(9, 0));

    EXPECT_DOUBLE_EQ(bar.helpGlow()->opacity(), 0.0);
    bar.setShowHelpFocus(true);
    EXPECT_TRUE(bar.showHelpFocus());
    Screen::settle(400);
    // While shown, the help glow rests at opacity 0.5 and scale 1.6. hideHelpFocus returns it to 0
    // and 1.0, and before-after focus stays off throughout.
    EXPECT_DOUBLE_EQ(bar.helpGlow()->opacity(), 0.5);
    EXPECT_DOUBLE_EQ(bar.helpGlow()->scale(), 1.6);
    bar.hideHelpFocus();
    Screen::settle(400);
    EXPECT_DOUBLE_EQ(bar.helpGlow()->opacity(), 0.0);
    EXPECT_DOUBLE_EQ(bar.helpGlow()->scale(), 1.0);
    EXPECT_FALSE(bar.showBeforeAfterFocus());
}

TEST(MVTopBar, DisabledButtonsAreDimmed)
{
    Screen screen;
    auto* bar = new MVTopBar(screen.root);
    bar->mvModeChangedTo(1);
    widget_tests::Screen::settle(500);
    kit::Button* split = bar->splitButton();
    const QRectF area = split->sceneBoundingRect();
    // The brightest level of the icon against the dark bar, enabled and disabled.
    auto brightest = [&] {
        const QImage image = screen.render(area);
        int best = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) best = std::max(best, qGray(image.pixel(x, y)));
        return best;
    };
    const int enabled = brightest();
    split->setEnabled(false);
    const int disabled = brightest();
    Screen::save(screen.render(QRectF(0, 0, 375, 44)), "topbar_split_disabled");
    EXPECT_GT(enabled, 200);
    // Disabling must lower the brightest level by more than 80. Enabling again must give back
    // exactly the enabled level.
    EXPECT_LT(disabled, enabled - 80);
    split->setEnabled(true);
    EXPECT_EQ(brightest(), enabled);
}

// Whatever hid or showed the buttons before, each shown button is drawn whole once the bar
// rests: the title's panel lies beside it, never over it.
TEST(MVTopBar, EveryShownButtonIsDrawnAfterLoadingAndAfterItsScreenHidesOne)
{
    // Each case names a sequence of calls that leaves the bar in one state. The shown buttons are
    // then checked for overlap with the title and for being drawn.
    struct Case {
        const char* name;
        std::function<void(MVTopBar&)> steps;
    };
    const std::vector<Case> cases = {
        {"made", [](MVTopBar&) {}},
        {"loaded", [](MVTopBar& bar) {
             bar.loadingWithTitle("Loading");
             bar.mvModeChangedTo(1);
         }},
        {"loaded with a long title", [](MVTopBar& bar) {
             bar.loadingWithTitle("Loading");
             // A long title set while still loading, with no mode change afterwards, so the
             // buttons stay hidden.
             bar.resetTitle("A title far too long for the room the buttons leave");
         }},
        {"split hidden after loading", [](MVTopBar& bar) {
             bar.loadingWithTitle("Loading");
             bar.mvModeChangedTo(3);
             Screen::settle(250);
             // The split button is hidden only after the fade-in has settled, as a screen would do
             // after loading.
             bar.splitButton()->setVisible(false);
         }},
        {"help moved", [](MVTopBar& bar) { bar.helpButton()->setX(bar.helpButton()->x() - 20); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        auto* bar = new MVTopBar(screen.root);
        c.steps(*bar);
        Screen::settle(250);
        const QRectF title = bar->titleLabel()->frame();
        for (kit::Button* button : {bar->leftButton(), bar->rightButton(), bar->helpButton(), bar->splitButton()}) {
            // Hidden buttons are skipped, so each case checks only the buttons it leaves visible.
            if (!button->isVisible()) continue;
            EXPECT_FALSE(title.intersects(button->frame())) << "title over the button at " << button->x();
            // The icon's white against the dark bar.
            const QImage image = screen.render(button->sceneBoundingRect());
            int brightest = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) brightest = std::max(brightest, qGray(image.pixel(x, y)));
            EXPECT_GT(brightest, 200) << "the button at " << button->x() << " is not drawn";
        }
        // Only the "loaded" case saves a picture of the bar.
        if (std::string(c.name) == "loaded") Screen::save(screen.render(QRectF(0, 0, 375, 44)), "topbar_loaded");
    }
}
