// The mode machine over a real engine: which strip and controls each mode shows, what the
// strips set in the engine, and what the eraser and undo toggles do.
#include "MVAdjustToggles.h"
#include "MVAdjustVignetteSlider.h"
#include "MVLookControls.h"
#include "MVStripButton.h"
#include "MVToolStrips.h"
#include "controlmode.h"
#include "modes_support.h"
#include "skintool.h"

#include "kit/Assets.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <cstring>

using namespace modes_tests;

namespace {

const char* currentModeName(MirovaSystem* engine)
{
    const ControlMode* mode = engine->skinTool()->currentMode;
    return mode ? mode->name : "none";
}

} // namespace

TEST_F(EngineModesTest, EachModeShowsItsStripAndSetsTheEngine)
{
    modes().setMvCurrentMode(1);
    EXPECT_EQ(delegate.modes.back(), 1u);
    MVDebugControls* skin = modes().mvDebugControl();
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->debugToolValues(),
              (QStringList{"Clean", "Smooth", "Clarity", "Spot heal", "Clone", "Soft clone", "Teeth", "Redness", "Defocus"}));
    EXPECT_TRUE(skin->isVisible());
    EXPECT_STREQ(currentModeName(engine), "none");
    EXPECT_EQ(modes().previousHelpKey(), 22);
    // The strip lies below the bars the editor added first (index 2 among the root's children).
    EXPECT_EQ(modes().mvColorControl(), nullptr);   // not made while its mode is not current

    // A tap asks for the tool's help first, then selects the tool.
    skin->onDebugToolTap(skin->debugTools()[3]);
    EXPECT_STREQ(currentModeName(engine), "Spot heal");
    EXPECT_EQ(modes().previousHelpKey(), 4);
    EXPECT_TRUE(skin->debugTools()[3]->isSelected());
    EXPECT_EQ(skin->currentValue(), 3);

    // Looks: vignette mode, the slider shows.
    modes().setMvCurrentMode(2);
    EXPECT_FALSE(skin->isVisible());
    MVLookControls* looks = modes().mvLookControl();
    ASSERT_NE(looks, nullptr);
    EXPECT_TRUE(looks->isVisible());
    EXPECT_TRUE(engine->vignetteMode());   // "vignette": the engine's vignette mode, no tool
    EXPECT_STREQ(currentModeName(engine), "none");
    ASSERT_NE(modes().mvAdjustVignetteSlider(), nullptr);
    EXPECT_TRUE(modes().mvAdjustVignetteSlider()->isVisible());
    EXPECT_EQ(looks->lookFilters().size(), 10);

    // Tones: the colour strip, the slider hidden, no tool selected and the start help asked.
    modes().setMvCurrentMode(3);
    EXPECT_FALSE(engine->vignetteMode());
    EXPECT_STREQ(currentModeName(engine), "none");
    EXPECT_FALSE(modes().mvAdjustVignetteSlider()->isVisible());
    MVColorControls* tones = modes().mvColorControl();
    ASSERT_NE(tones, nullptr);
    ASSERT_EQ(tones->debugTools().size(), 9);
    for (MVStripItemButton* button : tones->debugTools()) {
        EXPECT_NE(dynamic_cast<MVStripButton*>(button), nullptr) << button->buttonTitle().toStdString();
        EXPECT_EQ(button->size().width(), 70);
    }

    // Reshape, then back to retouch: the tool is deselected again.
    modes().setMvCurrentMode(4);
    EXPECT_EQ(modes().mvTransformControl()->debugToolValues(), (QStringList{"Move", "Spot move", "Resize", "Restore"}));
    modes().setMvCurrentMode(1);
    EXPECT_STREQ(currentModeName(engine), "none");
    EXPECT_FALSE(skin->debugTools()[3]->isSelected());
    EXPECT_EQ(delegate.modes, (std::vector<unsigned>{1, 2, 3, 4, 1}));
}

TEST_F(EngineModesTest, AColourModeWithoutAnIconIsASwatchOfItsColour)
{
    QTemporaryDir empty;
    kit::Assets::setBundleDir(empty.path());
    modes().setMvCurrentMode(3);
    kit::Assets::setBundleDir(QString());
    MVColorControls* tones = modes().mvColorControl();
    ASSERT_NE(tones, nullptr);
    auto* lighten = dynamic_cast<MVColorButton*>(tones->debugTools()[0]);
    ASSERT_NE(lighten, nullptr);
    // "Lighten" is 255 255 160 in the configuration.
    EXPECT_TRUE(near(lighten->iconNormal()->backgroundColor(), QColor(255, 255, 160), 1));
}

TEST_F(EngineModesTest, TheLookStripSelectsTheEnginesLookAndTapsChangeIt)
{
    modes().setMvCurrentMode(2);
    MVLookControls* looks = modes().mvLookControl();
    ASSERT_NE(looks, nullptr);
    ASSERT_GE(looks->lookFilters().size(), 2);
    // The engine's look matches no button at first or the first: the first is selected.
    EXPECT_TRUE(looks->lookFilters()[0]->isSelected());
    EXPECT_EQ(modes().currentLookAsString(), "None");
    EXPECT_FALSE(looks->lookFilters()[0]->iconNormal()->image().isNull());

    looks->onFilterTap(looks->lookFilters()[1]);
    EXPECT_STREQ(engine->mainLutPath(), looks->lookFilterValues()[1].toUtf8().constData());
    EXPECT_EQ(modes().currentLookAsString(), looks->lookFilterNames()[1]);
    EXPECT_EQ(delegate.draws, 1);
    looks->onFilterTap(looks->lookFilters()[1]);   // again: same path, still selected
    EXPECT_TRUE(looks->lookFilters()[1]->isSelected());
    EXPECT_FALSE(looks->lookFilters()[0]->isSelected());

    // A strip built while the engine shows the second look preselects it.
    modes().reset();
    modes().setTargetView(screen->root);
    modes().setDelegate(&delegate);
    modes().setMvCurrentMode(2);
    EXPECT_TRUE(modes().mvLookControl()->lookFilters()[1]->isSelected());
    EXPECT_FALSE(modes().mvLookControl()->lookFilters()[0]->isSelected());
    // ... and names it, as after a restored session: the export's look layer is named after it.
    EXPECT_EQ(modes().currentLookAsString(), modes().mvLookControl()->lookFilterNames()[1]);
}

TEST_F(EngineModesTest, TogglesAppearAfterAStrokeAndHideInTheLooksMode)
{
    modes().setMvCurrentMode(1);
    modes().refreshTouchesEnded();
    EXPECT_EQ(modes().mvAdjustEraserToggle(), nullptr);   // nothing to erase or undo yet
    EXPECT_EQ(modes().mvAdjustUndoToggle(), nullptr);

    MVDebugControls* skin = modes().mvDebugControl();
    skin->onDebugToolTap(skin->debugTools()[0]);   // Clean
    stroke();
    modes().refreshTouchesEnded();
    MVAdjustEraserToggle* eraser = modes().mvAdjustEraserToggle();
    MVAdjustUndoToggle* undo = modes().mvAdjustUndoToggle();
    ASSERT_NE(eraser, nullptr);
    ASSERT_NE(undo, nullptr);
    EXPECT_TRUE(eraser->isVisible());
    EXPECT_TRUE(undo->isVisible());
    // Still opening: the controller's visibility waits until the tabs are introduced.
    EXPECT_EQ(eraser->visibility(), 0);
    clock.advance(1.5);
    EXPECT_TRUE(eraser->introduced());
    EXPECT_EQ(eraser->visibility(), 1);
    EXPECT_EQ(undo->visibility(), 1);

    modes().setMvCurrentMode(2);
    EXPECT_FALSE(eraser->isVisible());
    EXPECT_FALSE(undo->isVisible());
    EXPECT_TRUE(modes().mvAdjustVignetteSlider()->isVisible());
    modes().setMvCurrentMode(1);
    EXPECT_TRUE(eraser->isVisible());
    EXPECT_TRUE(undo->isVisible());
    EXPECT_FALSE(modes().mvAdjustVignetteSlider()->isVisible());
}

TEST_F(EngineModesTest, TheEraserFlipsTheToolsPowerAndUndoUndoes)
{
    modes().setMvCurrentMode(1);
    MVDebugControls* skin = modes().mvDebugControl();
    skin->onDebugToolTap(skin->debugTools()[1]);   // Smooth

    // Before the mode was used nothing can be erased: the toggle stays on painting.
    MVAdjustEraserToggle early(EditorModeController::mvAdjustFrameEraser(), modes().context(), screen->root);
    early.setSelected(true);
    EXPECT_FALSE(early.isSelected());
    EXPECT_EQ(engine->skinTool()->power, 1.0f);

    stroke();
    modes().refreshTouchesEnded();
    MVAdjustEraserToggle* eraser = modes().mvAdjustEraserToggle();
    ASSERT_NE(eraser, nullptr);
    screen->tap(eraser->mapToScene(QPointF(25, 25)));
    EXPECT_TRUE(eraser->isSelected());
    EXPECT_EQ(engine->skinTool()->power, -1.0f);
    EXPECT_EQ(eraser->background(), MVAdjustPullTab::kActive);
    modes().onEraserToggle(eraser);
    EXPECT_FALSE(eraser->isSelected());
    EXPECT_EQ(engine->skinTool()->power, 1.0f);

    // The tool took a picked colour with a negative power: the toggle follows.
    modes().onEraserToggle(eraser);
    engine->skinTool()->power = -1.0f;
    modes().refreshEraserState();
    EXPECT_TRUE(eraser->isSelected());
    // Picking a tool goes back to painting.
    skin->onDebugToolTap(skin->debugTools()[1]);
    EXPECT_FALSE(eraser->isSelected());
    EXPECT_EQ(engine->skinTool()->power, 1.0f);

    MVAdjustUndoToggle* undo = modes().mvAdjustUndoToggle();
    ASSERT_NE(undo, nullptr);
    ASSERT_TRUE(engine->canUndo());
    clock.advance(1.5);
    screen->tap(undo->mapToScene(QPointF(95, 25)));
    EXPECT_FALSE(engine->canUndo());
    EXPECT_EQ(undo->visibility(), 2);   // nothing more to undo: dimmed
    EXPECT_EQ(undo->background(), MVAdjustPullTab::kIdle);
}

TEST_F(EngineModesTest, ALongPressOnUndoAsksToResetAndDoesNotUndo)
{
    modes().setMvCurrentMode(1);
    MVDebugControls* skin = modes().mvDebugControl();
    skin->onDebugToolTap(skin->debugTools()[0]);
    stroke();
    modes().refreshTouchesEnded();
    MVAdjustUndoToggle* undo = modes().mvAdjustUndoToggle();
    ASSERT_NE(undo, nullptr);
    const QPointF at = undo->mapToScene(QPointF(95, 25));
    screen->mouse(QEvent::GraphicsSceneMousePress, at);
    EXPECT_EQ(undo->background(), MVAdjustUndoToggle::kPressed);
    clock.advance(0.6);
    screen->mouse(QEvent::GraphicsSceneMouseRelease, at);
    EXPECT_EQ(delegate.resets, 1);
    EXPECT_TRUE(engine->canUndo());
}

TEST_F(EngineModesTest, TheVignetteSliderSetsTheEnginesAmount)
{
    modes().setMvCurrentMode(2);
    MVAdjustVignetteSlider* slider = modes().mvAdjustVignetteSlider();
    ASSERT_NE(slider, nullptr);
    const double t = slider->trackHeight();
    slider->trackingPoint(QPointF(0, t * 0.25));
    EXPECT_FLOAT_EQ(engine->vignetteStrength(), 0.75f);
    EXPECT_EQ(slider->powerLabel()->text(), "8");   // 7.5 shows as 8
    slider->trackingPoint(QPointF(0, -40));
    EXPECT_FLOAT_EQ(engine->vignetteStrength(), 1.0f);

    // The rest look: shifted half out, knob shrinking a second after the slide-in.
    clock.advance(2);
    QTest::qWait(450);
    clock.advance(1.1);
    QTest::qWait(400);
    EXPECT_DOUBLE_EQ(slider->x(), slider->restX() + MVAdjustVignetteSlider::kRestShift);
    EXPECT_NEAR(slider->thumb()->scale(), MVAdjustVignetteSlider::kRestKnobScale, 1e-6);
}
