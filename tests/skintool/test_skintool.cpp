// The skin tool through the engine object: mode selection, strokes, taps, heal, clone,
// reshape, undo and the touch routing (pinch, cancel), driven the way the editor drives it.
#include "skintest.h"

#include "colormodifier.h"
#include "drawablecanvas.h"
#include "drawablemask.h"
#include "faceeditpipe.h"
#include "maskedblur.h"
#include "maskedcolor.h"
#include "skintool.h"
#include "transformgrid.h"

#include <cmath>
#include <cstring>

namespace {

ControlMode* findMode(SkinTool* tool, const char* name)
{
    for (int i = 0; i < tool->modeCount(); ++i)
        if (std::strcmp(tool->mode(i).name, name) == 0) return &tool->mode(i);
    return nullptr;
}

// Differences of byte 0 between two mask read-backs: how many texels changed, and the
// bounding box of the changes.
struct Changes {
    int count = 0, minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
};
Changes changesBetween(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width)
{
    Changes c;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        const int x = int(i % size_t(width)), y = int(i / size_t(width));
        ++c.count;
        c.minX = std::min(c.minX, x);
        c.minY = std::min(c.minY, y);
        c.maxX = std::max(c.maxX, x);
        c.maxY = std::max(c.maxY, y);
    }
    return c;
}

} // namespace

TEST_F(SkinToolTest, ModeTableSelectionAndPower)
{
    RecordingListener listener;
    ASSERT_TRUE(startPortrait(128, 128, &listener));
    SkinTool* t = tool();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(engine->activeTool(), static_cast<IEditTool*>(t));
    ASSERT_NE(t->currentMode, nullptr);
    EXPECT_STREQ(t->currentMode->name, "Clean");

    EXPECT_EQ(t->getControlModeCount(nullptr), 22);
    EXPECT_EQ(t->getControlModeCount("Skin"), 9);
    EXPECT_EQ(t->getControlModeCount("Color"), 9);
    EXPECT_EQ(t->getControlModeCount("Transform"), 4);
    EXPECT_EQ(t->getControlModeCount("Looks"), 0);
    EXPECT_STREQ(t->getControlModeName("Transform", 0), "Move");
    EXPECT_STREQ(t->getControlModeName("Color", 5), "Lip color");
    EXPECT_EQ(t->getControlModeName("Skin", 9), nullptr);
    EXPECT_EQ(t->getControlModeName("Looks", 0), nullptr);
    EXPECT_STREQ(t->getControlModeName(nullptr, 21), "Restore");

    // Every listed name selects its own mode.
    for (int i = 0; i < t->getControlModeCount(nullptr); ++i) {
        const char* name = t->getControlModeName(nullptr, i);
        EXPECT_TRUE(t->setControlMode(name)) << name;
        ASSERT_NE(t->currentMode, nullptr);
        EXPECT_STREQ(t->currentMode->name, name);
    }

    ASSERT_TRUE(t->setControlMode("Teeth"));
    t->setPower(-1.0f);
    EXPECT_FLOAT_EQ(t->power, -1.0f);
    // An unknown or differently cased name changes nothing.
    EXPECT_FALSE(t->setControlMode("teeth"));
    EXPECT_FALSE(t->setControlMode("Sparkle"));
    EXPECT_STREQ(t->currentMode->name, "Teeth");
    EXPECT_FLOAT_EQ(t->power, -1.0f);
    // Choosing a mode resets the power.
    ASSERT_TRUE(t->setControlMode("Redness"));
    EXPECT_FLOAT_EQ(t->power, 1.0f);

    // "vignette" selects no mode and tells the listener; any other name ends vignette mode.
    listener.vignette.clear();
    EXPECT_TRUE(t->setControlMode("vignette"));
    EXPECT_EQ(t->currentMode, nullptr);
    EXPECT_TRUE(engine->vignetteMode());
    EXPECT_TRUE(t->setControlMode("Clean"));
    EXPECT_FALSE(engine->vignetteMode());
    EXPECT_EQ(listener.vignette, (std::vector<bool>{true, false}));
    EXPECT_TRUE(t->setControlMode("none"));
    EXPECT_EQ(t->currentMode, nullptr);
    // Without a mode the power is not stored.
    t->setPower(0.25f);
    EXPECT_FLOAT_EQ(t->power, 1.0f);

    // One-mask modes show their mask as the overlay, erasing or not; multi-mask modes show none.
    ASSERT_TRUE(t->setControlMode("Clean"));
    EXPECT_EQ(t->overlayMask, engine->pipe()->getEditMask("hd2")->target);
    t->setPower(-1.0f);
    EXPECT_EQ(t->overlayMask, engine->pipe()->getEditMask("hd2")->target);
    ASSERT_TRUE(t->setControlMode("Smooth"));
    EXPECT_EQ(t->overlayMask, nullptr);
    EXPECT_NE(t->getControlModeColor("Lip color"), nullptr);
    EXPECT_EQ(t->getControlModeColor("lip color"), nullptr);
}

TEST_F(SkinToolTest, CleanStrokeChangesOnlyItsMaskNearTheStroke)
{
    ASSERT_TRUE(start(*skinPhoto(256, 256)));
    SkinTool* t = tool();
    ASSERT_TRUE(t->setControlMode("Clean"));
    EXPECT_FALSE(engine->canErase());
    DrawableMask* hd2 = engine->pipe()->getEditMask("hd2");
    DrawableMask* clarity = engine->pipe()->getEditMask("clarity");
    const auto hd2Before = readTarget(hd2->target), clarityBefore = readTarget(clarity->target);
    const auto compositeBefore = composite();

    Finger(engine).stroke({{40, 60}, {90, 60}});
    frame();
    EXPECT_TRUE(engine->canErase());
    EXPECT_FALSE(t->strokeActive);
    EXPECT_EQ(t->stepCount, 0);

    const Changes c = changesBetween(hd2Before, readTarget(hd2->target), hd2->target->width());
    EXPECT_GT(c.count, 0);
    // The mask is a quarter of the photo: the stroke ran from (10, 15) to (22.5, 15) there, with
    // a dab of one brush radius (46.5 photo pixels, 11.6 mask texels) across.
    const float reach = 46.5f / 4.0f / 2.0f + 2.0f;
    EXPECT_GE(c.minX, int(10 - reach));
    EXPECT_LE(c.maxX, int(22.5f + reach));
    EXPECT_GE(c.minY, int(15 - reach));
    EXPECT_LE(c.maxY, int(15 + reach));
    EXPECT_EQ(readTarget(clarity->target), clarityBefore);

    // The composite far from the stroke is untouched to the byte.
    const auto after = composite();
    const int w = 256;
    for (int y = 140; y < 256; y += 3)
        for (int x = 0; x < 256; x += 3) ASSERT_EQ(after[size_t(y) * w + x], compositeBefore[size_t(y) * w + x]) << x << "," << y;
}

TEST_F(SkinToolTest, TheOverlayOverANeutralGridIsTheSameWithoutTheGridLookup)
{
    // While the grid is untouched the overlay skips the grid lookup: the stroke on screen,
    // overlay and all, must be exactly what the lookup of a neutral grid gives.
    auto photo = skinPhoto(256, 192);
    ASSERT_TRUE(start(*photo));
    ASSERT_TRUE(tool()->setControlMode("Clean"));
    for (int i = 0; i < 6; ++i) tool()->onStroke(100.0f + 8 * i, 90.0f, 30.0f);
    TransformGrid* grid = engine->pipe()->grid;
    ASSERT_TRUE(grid->isNeutral());
    frame(20);   // the brush ring has faded in fully
    const std::vector<uint32_t> unwarped = readTarget(view.get());

    // The same neutral values, written anew: the grid no longer counts as untouched.
    writeTarget(grid->target, std::vector<uint32_t>(size_t(grid->target->width()) * grid->target->height(),
                                                    0x80808080u));
    ASSERT_FALSE(grid->isNeutral());
    frame();
    const std::vector<uint32_t> warped = readTarget(view.get());
    tool()->onStrokeEnd();

    EXPECT_EQ(unwarped, warped);
    // And the overlay is there: the stroke's tint shows over the photo.
    frame(40);
    EXPECT_NE(readTarget(view.get()), unwarped);
}

TEST_F(SkinToolTest, UndoRestoresTwelveStrokesExactlyAndDropsTheThirteenth)
{
    ASSERT_TRUE(start(*skinPhoto(256, 256)));
    SkinTool* t = tool();
    ASSERT_TRUE(t->setControlMode("Lighten"));
    Fbo* mask = engine->pipe()->getEditMask("col_brightness")->target;
    EXPECT_FALSE(engine->canUndo());

    std::vector<std::vector<uint32_t>> states{readTarget(mask)};
    for (int i = 0; i < 13; ++i) {
        const float y = 20.0f + 16.0f * i;
        Finger(engine).stroke({{30, y}, {200, y}}, 8);
        states.push_back(readTarget(mask));
        EXPECT_NE(states.back(), states[states.size() - 2]) << "stroke " << i;
    }
    EXPECT_EQ(t->primaryUndo.entryCount(), 12);
    for (int i = 12; i >= 1; --i) {
        ASSERT_TRUE(engine->canUndo()) << i;
        engine->undo();
        EXPECT_EQ(readTarget(mask), states[size_t(i)]) << "after undoing stroke " << i + 1;
    }
    // The first stroke can no longer be undone.
    EXPECT_FALSE(engine->canUndo());
    engine->undo();
    EXPECT_EQ(readTarget(mask), states[1]);
}

TEST_F(SkinToolTest, SpotHealTapRemovesASpotAndUndoBringsItBack)
{
    auto photo = skinPhoto(256, 256);
    for (int y = -4; y <= 4; ++y)
        for (int x = -4; x <= 4; ++x)
            if (x * x + y * y <= 16) photo->at(128 + x, 128 + y) = 0xff203040u;
    ASSERT_TRUE(start(*photo));
    SkinTool* t = tool();
    ASSERT_TRUE(t->setControlMode("Spot heal"));
    auto spotDarkness = [&](const std::vector<uint32_t>& c) {
        return 200 - byteOf(c[size_t(128) * 256 + 128], 2); // red byte of the centre
    };
    const auto before = composite();
    EXPECT_GT(spotDarkness(before), 100);

    Finger(engine).tap(128, 128);
    EXPECT_GT(t->healTimer, 0.0f);
    EXPECT_TRUE(engine->update(0.02f)); // the indicator keeps frames coming
    const auto healed = composite();
    EXPECT_LT(spotDarkness(healed), 40);
    // Far away nothing changed.
    EXPECT_LT(meanDifferenceIn(before, healed, 256, 0, 0, 256, 80), 0.01);

    ASSERT_TRUE(engine->canUndo());
    engine->undo();
    EXPECT_LT(meanDifferenceIn(before, composite(), 256, 100, 100, 156, 156), 1.0);
    // With no heal left to undo, undo returns to the unedited photo and keeps the view.
    Finger(engine).tap(128, 128);
    t->setControlMode("Clean");
    t->setControlMode("Spot heal");
    engine->undo();
    EXPECT_LT(meanDifferenceIn(before, composite(), 256, 100, 100, 156, 156), 1.0);
}

// The brush's size: the standard one (a 5.5th of the view's shorter side) times the chosen
// mode's brush scale. A click heals with the brush a stroke would have, so a small brush
// heals only around the spot.
TEST_F(SkinToolTest, AClickHealsWithTheBrushsSize)
{
    auto photo = skinPhoto(256, 256);
    for (int y = -3; y <= 3; ++y)
        for (int x = -3; x <= 3; ++x)
            if (x * x + y * y <= 9) photo->at(128 + x, 128 + y) = 0xff203040u;
    ASSERT_TRUE(start(*photo));
    SkinTool* t = tool();
    ASSERT_TRUE(t->setControlMode("Spot heal"));
    EXPECT_FALSE(engine->setBrushScale("No such tool", 0.5f));
    ASSERT_TRUE(engine->setBrushScale("Spot heal", 4.0f));
    EXPECT_FLOAT_EQ(engine->brushScale(), 1.0f) << "never above the standard brush";
    ASSERT_TRUE(engine->setBrushScale("Spot heal", 1e-6f));
    EXPECT_FLOAT_EQ(engine->brushScale(), MirovaSystem::kSmallestBrushScale);

    const float standard = 256 / 5.5f;
    const auto before = composite();
    for (const float scale : {1.0f, 0.25f}) {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(engine->setBrushScale("Spot heal", scale));
        EXPECT_NEAR(engine->getBrushRadius(), standard * scale, 1e-3);
        const float radius = t->currentMode->sizemul * standard * scale / engine->viewScale();
        EXPECT_NEAR(engine->toolBrushRadius(), radius, 1e-3);
        Finger(engine).tap(128, 128);
        EXPECT_NEAR(t->lastRadius, radius, 1e-3) << "the click heals the brush's circle";
        if (scale < 1) {
            const auto healed = composite();
            EXPECT_LT(200 - byteOf(healed[size_t(128) * 256 + 128], 2), 40) << "the spot went";
            // The heal fills the outline shown for it and reaches no farther.
            const double outline = engine->outlineViewRadius() / engine->viewScale();
            EXPECT_NEAR(outline, radius, 1e-3);
            double farthest = 0;
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x)
                    if (meanDifferenceIn(before, healed, 256, x, y, x + 1, y + 1) > 3)
                        farthest = std::max(farthest, std::hypot(x - 128.0, y - 128.0));
            EXPECT_LE(farthest, outline + 1);
            EXPECT_GT(farthest, 0.6 * outline);
        }
        engine->undo();
    }
}

namespace {

// Skin with a bright square at (180..220, 180..220), the source of the clone tests.
std::unique_ptr<RgbaImage> skinWithBrightSquare()
{
    auto photo = skinPhoto(256, 256);
    for (int y = 180; y < 220; ++y)
        for (int x = 180; x < 220; ++x) photo->at(x, y) = 0xfff0f0f0u;
    return photo;
}

} // namespace

TEST_F(SkinToolTest, CloneCopiesTheSourceOntoTheTouchedSpot)
{
    ASSERT_TRUE(start(*skinWithBrightSquare()));
    ASSERT_TRUE(tool()->setControlMode("Clone"));
    const auto before = composite();
    // Touch the destination, drag to the source.
    Finger(engine).stroke({{70, 70}, {200, 200}}, 20);
    const auto after = composite();
    saveTargetPng(engine->pipe()->getComposite(), "skintool", "clone");
    // The destination is where the finger left the touch slop, where the stroke began.
    const size_t d = size_t(tool()->strokeStart[1]) * 256 + size_t(tool()->strokeStart[0]);
    EXPECT_GT(byteOf(after[d], 0), 225);
    EXPECT_LT(byteOf(before[d], 0), 225);
    // The source itself is untouched.
    EXPECT_LT(meanDifferenceIn(before, after, 256, 185, 185, 215, 215), 0.5);
    engine->undo();
    EXPECT_LT(meanDifferenceIn(before, composite(), 256, 40, 40, 100, 100), 1.0);
}

TEST_F(SkinToolTest, ASecondCloneCopiesWhatTheFirstLeft)
{
    ASSERT_TRUE(start(*skinWithBrightSquare()));
    ASSERT_TRUE(tool()->setControlMode("Clone"));
    const auto before = composite();
    // The bright square cloned onto the first destination, then that destination cloned
    // onto a second one.
    Finger(engine).stroke({{70, 70}, {200, 200}}, 20);
    const int d1x = int(tool()->strokeStart[0]), d1y = int(tool()->strokeStart[1]);
    const auto first = composite();
    ASSERT_GT(byteOf(first[size_t(d1y) * 256 + d1x], 0), 225);
    Finger(engine).stroke({{70, 170}, {float(d1x), float(d1y)}}, 20);
    const int d2x = int(tool()->strokeStart[0]), d2y = int(tool()->strokeStart[1]);
    const auto second = composite();
    saveTargetPng(engine->pipe()->getComposite(), "skintool", "clone_of_a_clone");
    // Every pixel near the second destination shows the copied square, not the skin.
    for (int y = d2y - 3; y <= d2y + 3; ++y)
        for (int x = d2x - 3; x <= d2x + 3; ++x) {
            const size_t i = size_t(y) * 256 + x;
            EXPECT_GT(byteOf(second[i], 0), 225) << x << "," << y;
            EXPECT_LT(byteOf(before[i], 0), 225) << x << "," << y;
        }
    // Undo takes the second clone back and keeps the first.
    engine->undo();
    EXPECT_LT(meanDifferenceIn(first, composite(), 256, 0, 0, 256, 256), 0.5);
}

TEST_F(SkinToolTest, ADabLandsOnTheDisplayedPointOfALargePhoto)
{
    // A flat photo of 4096 x 3072: any disagreement between where the composite shows the
    // grid's displacement and where the tool paints grows with the photo.
    const int W = 4096, H = 3072;
    RgbaImage photo(W, H);
    photo.fill(0xff707070u);
    ASSERT_TRUE(start(photo));
    ASSERT_TRUE(tool()->setControlMode("Lighten"));
    Fbo* grid = engine->pipe()->grid->target;
    const int gw = grid->width(), gh = grid->height();

    // What the view shows (one view pixel per photo pixel; the view's rows run bottom-up).
    auto shown = [&] {
        frame();
        return readTarget(view.get());
    };
    // Where a dab at (x, y) shows up on screen: the centroid of the change.
    auto dabCentroid = [&](float x, float y, float& cx, float& cy) {
        const std::vector<uint32_t> before = shown();
        for (int i = 0; i < 6; ++i) tool()->onStroke(x, y, 40.0f);
        tool()->onStrokeEnd();
        const std::vector<uint32_t> after = shown();
        double sum = 0, sx = 0, sy = 0;
        for (int py = int(y) - 150; py < int(y) + 150; ++py)
            for (int px = int(x) - 150; px < int(x) + 150; ++px) {
                const size_t i = size_t(H - 1 - py) * W + px;
                const double d = std::abs(byteOf(after[i], 1) - byteOf(before[i], 1));
                sum += d;
                sx += d * (px + 0.5);
                sy += d * (py + 0.5);
            }
        ASSERT_GT(sum, 1000.0);
        cx = float(sx / sum);
        cy = float(sy / sum);
    };
    float cx, cy;
    dabCentroid(1000, 900, cx, cy);
    EXPECT_NEAR(cx, 1000.0f, 0.75f) << "untouched grid";
    EXPECT_NEAR(cy, 900.0f, 0.75f) << "untouched grid";

    // A grid moved everywhere, by 9 to 27 photo pixels, varying smoothly across the photo.
    std::vector<uint32_t> moved(size_t(gw) * gh);
    for (int y = 0; y < gh; ++y)
        for (int x = 0; x < gw; ++x) {
            const int nx = 32896 + int(131070.0 * (0.003 + 0.004 * x / gw));
            const int ny = 32896 - int(131070.0 * (0.003 + 0.006 * y / gh));
            moved[size_t(y) * gw + x] = bytes4(ny >> 8, ny & 255, nx >> 8, nx & 255);
        }
    writeTarget(grid, moved);
    dabCentroid(2500, 2000, cx, cy);
    EXPECT_NEAR(cx, 2500.0f, 0.75f) << "moved grid";
    EXPECT_NEAR(cy, 2000.0f, 0.75f) << "moved grid";
}

TEST_F(SkinToolTest, MoveStrokeCarriesPixelsAlongTheStroke)
{
    auto photo = skinPhoto(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 100; x < 110; ++x) photo->at(x, y) = 0xff101010u;
    ASSERT_TRUE(start(*photo));
    ASSERT_TRUE(tool()->setControlMode("Move"));
    Fbo* grid = engine->pipe()->grid->target;
    const auto gridBefore = readTarget(grid);
    Finger(engine).stroke({{105, 128}, {165, 128}}, 20);
    const float travel = 165 - tool()->strokeStart[0];
    EXPECT_GT(travel, 40);
    // The dark bar now lies to the right of where it was, at the stroke's height.
    std::unique_ptr<Fbo> final(engine->renderFinal(0, 0));
    const auto out = readTarget(final.get());
    saveTargetPng(final.get(), "skintool", "move");
    auto darkAt = [&](int x, int y) { return byteOf(out[size_t(y) * 256 + x], 2) < 60; };
    auto barCentre = [&](int y) {
        int sum = 0, n = 0;
        for (int x = 0; x < 256; ++x)
            if (darkAt(x, y)) sum += x, ++n;
        return n ? float(sum) / n : -1.0f;
    };
    // The bar follows the finger near the stroke (the pull fades with distance from its start).
    const float moved = barCentre(128) - 104.5f;
    EXPECT_GT(moved, 0.5f * travel);
    EXPECT_LE(moved, travel + 1);
    // Far above the stroke the bar stays.
    EXPECT_NEAR(barCentre(2), 104.5f, 1.0f);
    ASSERT_TRUE(engine->canUndo());
    engine->undo();
    EXPECT_EQ(readTarget(grid), gridBefore);
}

TEST_F(SkinToolTest, PinchKeepsThePointUnderTheFingersAndInterruptsTheStroke)
{
    ASSERT_TRUE(startPortrait(256, 256));
    SkinTool* t = tool();
    ASSERT_TRUE(t->setControlMode("Spot heal"));
    Finger finger(engine, 1);
    finger.down(60, 60);
    finger.move(90, 60);
    EXPECT_TRUE(t->strokeActive);
    const auto before = composite();
    // A second finger joins: the stroke ends without healing.
    Finger second(engine, 2);
    second.down(150, 60);
    second.move(160, 60);
    EXPECT_TRUE(engine->pinching());
    EXPECT_FALSE(t->strokeActive);
    EXPECT_EQ(t->stepCount, 0);
    EXPECT_LE(t->healTimer, 0.0f);
    second.up();
    finger.up();
    EXPECT_EQ(composite(), before);

    float px, py;
    engine->viewToImage(150, 100, px, py);
    pinch(engine, 150, 100, 40, 120);
    EXPECT_GT(engine->zoom(), 2.0f);
    float vx, vy;
    engine->imageToView(px, py, vx, vy);
    // Each event keeps the point under the centre of that moment; the fingers move one at a
    // time, so the point drifts by a fraction of a pixel.
    EXPECT_NEAR(vx, 150, 1.5);
    EXPECT_NEAR(vy, 100, 1.5);

    // Zooming out stops at 0.1.
    for (int i = 0; i < 6; ++i) pinch(engine, 128, 128, 200, 10);
    EXPECT_FLOAT_EQ(engine->zoom(), 0.1f);
}

TEST_F(SkinToolTest, CancelledTouchesEndTheStrokeAndThePinch)
{
    ASSERT_TRUE(startPortrait(256, 256));
    SkinTool* t = tool();
    ASSERT_TRUE(t->setControlMode("Lighten"));
    Finger finger(engine, 1);
    finger.down(60, 60);
    finger.move(90, 60);
    finger.move(110, 60);
    ASSERT_TRUE(t->strokeActive);
    engine->touchController().reset();
    EXPECT_FALSE(t->strokeActive);
    EXPECT_EQ(t->stepCount, 0);
    // What was painted stays and can be undone.
    EXPECT_TRUE(engine->canUndo());

    engine->touchController().handleTouch(7, true, 100, 100);
    engine->touchController().handleTouch(8, true, 140, 100);
    engine->touchController().handleTouch(8, true, 160, 100);
    ASSERT_TRUE(engine->pinching());
    engine->touchController().reset();
    EXPECT_FALSE(engine->pinching());
}

TEST_F(SkinToolTest, ChoosingAModeEndsTheStrokeUnderWay)
{
    ASSERT_TRUE(startPortrait(256, 256));
    SkinTool* t = tool();
    const char* next[] = {"Smooth", "none", "vignette"};
    for (const char* name : next) {
        ASSERT_TRUE(t->setControlMode("Darken"));
        Finger finger(engine, 1);
        finger.down(60, 60);
        finger.move(90, 60);
        ASSERT_TRUE(t->strokeActive);
        EXPECT_TRUE(t->setControlMode(name));
        EXPECT_FALSE(t->strokeActive) << name;
        EXPECT_EQ(t->stepCount, 0) << name;
        finger.up();
        EXPECT_FALSE(t->strokeActive) << name;
    }
}

TEST_F(SkinToolTest, RestoreOriginalEmptiesTheStrokeUndo)
{
    ASSERT_TRUE(start(*skinPhoto(256, 256)));
    SkinTool* t = tool();
    ASSERT_TRUE(t->setControlMode("Lighten"));
    Fbo* mask = engine->pipe()->getEditMask("col_brightness")->target;
    const auto neutral = readTarget(mask);
    Finger(engine).stroke({{30, 60}, {200, 60}});
    ASSERT_TRUE(engine->canUndo());
    engine->restoreOriginal(false);
    EXPECT_EQ(readTarget(mask), neutral);
    EXPECT_FALSE(engine->canUndo());
    engine->undo();
    EXPECT_EQ(readTarget(mask), neutral);
    // The stack follows the next stroke again.
    Finger(engine).stroke({{30, 60}, {200, 60}});
    EXPECT_TRUE(engine->canUndo());
}

TEST_F(SkinToolTest, ModeWithoutValidMasksIgnoresStrokes)
{
    ASSERT_TRUE(start(*skinPhoto(128, 128)));
    SkinTool* t = tool();
    ControlMode* clean = findMode(t, "Clean");
    ASSERT_NE(clean, nullptr);
    clean->masks.clear();
    clean->maskCount = 0;
    ASSERT_TRUE(t->setControlMode("Clean"));
    EXPECT_EQ(t->overlayMask, nullptr);
    const auto before = composite();
    Finger(engine).stroke({{20, 60}, {100, 60}});
    EXPECT_FALSE(clean->used);
    EXPECT_FALSE(engine->canUndo());
    frame();
    EXPECT_EQ(composite(), before);
}

TEST_F(SkinToolTest, RubHealFillsOnlyAtTheEndOfARealStroke)
{
    auto photo = skinPhoto(256, 256);
    for (int y = 120; y < 136; ++y)
        for (int x = 120; x < 136; ++x) photo->at(x, y) = 0xff202020u;
    ASSERT_TRUE(start(*photo));
    SkinTool* t = tool();
    // No bundled mode rubs; give one mode the kind for this test.
    ControlMode* mode = findMode(t, "Defocus");
    ASSERT_NE(mode, nullptr);
    mode->type = RubHeal;
    mode->masks.clear();
    mode->maskCount = 0;
    mode->sizemul = 0.5f;
    ASSERT_TRUE(t->setControlMode("Defocus"));
    Fbo* ld = engine->pipe()->ld;
    const auto ldBefore = readTarget(ld);

    // Interrupted by a pinch: nothing is filled.
    Finger finger(engine, 1);
    finger.down(110, 128);
    finger.move(128, 128);
    finger.move(146, 128);
    pinch(engine, 200, 200, 40, 60);
    finger.up();
    EXPECT_EQ(readTarget(ld), ldBefore);
    EXPECT_FALSE(engine->canUndo()); // nothing to undo either

    // A real stroke fills the dark square from its surroundings.
    Finger(engine).stroke({{110, 128}, {146, 128}}, 8);
    const auto ldAfter = readTarget(ld);
    EXPECT_NE(ldAfter, ldBefore);
    const int lw = ld->width();
    const int cx = int(128.0f * lw / 256), cy = int(128.0f * ld->height() / 256);
    EXPECT_GT(byteOf(ldAfter[size_t(cy) * lw + cx], 2), byteOf(ldBefore[size_t(cy) * lw + cx], 2) + 40);

    // A touch end with no stroke never fills again.
    engine->onTouchEnded(128, 128);
    EXPECT_EQ(readTarget(ld), ldAfter);
    engine->undo();
    EXPECT_EQ(readTarget(ld), ldBefore);
}

TEST_F(SkinToolTest, PaletteModesPaintTheirColourAndEraseBack)
{
    RecordingListener listener;
    ASSERT_TRUE(start(*skinPhoto(256, 256), &listener));
    SkinTool* t = tool();
    ASSERT_TRUE(t->setControlMode("Lip color"));
    // The palette's first swatch becomes the paint colour (its alpha is its glitter strength).
    EXPECT_TRUE(engine->colorPicker().visible);
    ASSERT_GT(engine->colorPicker().swatchCount(), 0);
    EXPECT_EQ(listener.toolPicked, 1);
    const ColorSwatch& first = engine->colorPicker().swatches[0];
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(t->currentMode->color[i], first.color[i], 1.0 / 255);

    Fbo* canvas = engine->pipe()->colorModifier->hueSatCanvas->target;
    const auto neutral = readTarget(canvas);
    Fbo* glitter = engine->pipe()->glitterMask->target;
    const auto noGlitter = readTarget(glitter);
    Finger(engine).stroke({{60, 128}, {120, 128}});
    const auto painted = readTarget(canvas);
    const size_t probe = size_t(32) * canvas->width() + canvas->width() * 90 / 256;
    const uint32_t p = painted[probe];
    EXPECT_GT(byteOf(p, 3), 0);
    EXPECT_NEAR(byteOf(p, 2), int(first.color[0] * 255), 3);
    EXPECT_TRUE(engine->canErase());

    // A plain lip colour adds no glitter.
    EXPECT_EQ(first.color[3], 0.0f);
    EXPECT_EQ(readTarget(glitter), noGlitter);

    // Erasing clears the colour.
    // Erasing takes the colour out again (the stroke follows the photo's colours, so two
    // passes are needed where the photo varies under the brush).
    t->setPower(-1.0f);
    Finger(engine).stroke({{40, 128}, {140, 128}});
    Finger(engine).stroke({{40, 128}, {140, 128}});
    const auto erased = readTarget(canvas);
    EXPECT_LT(byteOf(erased[probe], 3), byteOf(p, 3) / 4);
    EXPECT_EQ(byteOf(neutral[probe], 3), 0);
}

TEST_F(SkinToolTest, ColorModeTapPicksThePhotoColourThroughTheRing)
{
    RecordingListener listener;
    ASSERT_TRUE(start(*skinPhoto(256, 256), &listener));
    SkinTool* t = tool();
    ASSERT_TRUE(t->setControlMode("Color"));
    // The first choice of an unused colour mode opens the ring.
    EXPECT_FALSE(engine->isColorRingHidden());
    engine->colorRing().shown = false;

    Finger(engine).tap(60, 60);
    EXPECT_FALSE(engine->isColorRingHidden());
    frame(5);
    // A tap on the panel picks a swatch, gives it to the tool and hides the ring.
    Finger(engine).tap(128 + 20, 128);
    EXPECT_TRUE(engine->isColorRingHidden());
    EXPECT_EQ(listener.ringPicked, 1);
    EXPECT_EQ(listener.toolPicked, 1);
    const uint32_t picked = engine->colorRing().pickedColor;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(t->currentMode->color[i], ((picked >> (8 * i)) & 255) / 255.0f, 1e-6);
}

// A stroke's end redraws only the part of the composite its changes reach (marked here by
// a pixel far away that the redraw must leave alone), and the result equals a whole rebuild.
TEST_F(SkinToolTest, StrokeEndsRedrawOnlyWhatTheyReachAndMatchAWholeRebuild)
{
    struct Case {
        const char* mode;
        // An earlier stroke close by, so that the later one's blurs reach painted pixels.
        std::vector<std::pair<float, float>> before, points;
        int markX, markY;   // a pixel beyond the stroke's reach (the blurs of the low band reach far)
    };
    const Case cases[] = {
        {"Clean", {{160, 70}, {200, 80}}, {{60, 70}, {110, 80}}, 1000, 370},
        {"Smooth", {{60, 60}, {140, 80}}, {{60, 200}, {100, 240}}, 1000, 10},   // the low band's masked blur
        {"Defocus", {{60, 60}, {90, 80}}, {{4, 3}, {30, 6}}, 1000, 380},        // at the photo's top left corner
        {"Lighten", {{780, 300}, {820, 330}}, {{900, 300}, {950, 330}}, 10, 10},   // the colour stage
        {"Glitter", {{620, 150}, {650, 150}}, {{500, 150}, {540, 150}}, 10, 370},  // hue and glitter
        {"Resize", {{300, 200}, {320, 210}}, {{500, 200}, {520, 210}}, 1000, 10},  // the reshape grid only
    };
    // Hard-edged stripes: every blur and filter shows in the bytes.
    const int w = 1024, h = 384;
    RgbaImage photo(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = ((x / 12 + y / 9) % 2) ? 220u : 40u, u = ((x / 7) % 3) * 60u + 40u;
            photo.at(x, y) = v | (u << 8) | ((255u - v) << 16) | 0xFF000000u;
        }
    ASSERT_TRUE(start(photo));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const int markX = c.markX, markY = c.markY;
        ASSERT_TRUE(tool()->setControlMode(c.mode));
        Finger(engine).stroke(c.before);
        frame();
        Fbo* target = engine->pipe()->getComposite();
        target->lock();
        const uint32_t original = target->referWithImage().at(markX, markY);
        target->referWithImage().at(markX, markY) = 0xFF00FF00u;
        target->unlock();

        Finger(engine).stroke(c.points);
        frame();
        const std::vector<uint32_t> partial = composite();
        EXPECT_EQ(partial[size_t(markY) * w + markX], 0xFF00FF00u) << "only the stroke's reach is redrawn";

        // Everything again, from the low band's blurs on.
        engine->pipe()->markChangedEverywhere();
        engine->pipe()->maskedBlur->setDirty();
        engine->pipe()->colorModifier->setDirty();
        engine->pipe()->layersDirty = true;
        const std::vector<uint32_t> whole = composite();
        EXPECT_EQ(whole[size_t(markY) * w + markX], original);
        int worst = 0;
        for (size_t i = 0; i < whole.size(); ++i) {
            if (i == size_t(markY) * w + markX) continue;
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(int((partial[i] >> shift) & 255) - int((whole[i] >> shift) & 255)));
        }
        EXPECT_LE(worst, 1);
    }
}

// Steps of a stroke stay a twentieth of the brush's radius apart; between them the outline
// that marks the last step follows every move of the hand, and the frame loop redraws for
// it, in the modes whose outline rides on the steps. A reshape's outline stays where the
// stroke began. After the lift the outline fades where the hand let go.
TEST_F(SkinToolTest, TheOutlineFollowsEveryMoveBetweenStepsThatStaySpaced)
{
    ASSERT_TRUE(start(*skinPhoto(256, 256)));
    // The frame loop until nothing moves (the outline's fade-in).
    auto settle = [this] {
        for (int i = 0; i < 300 && engine->update(1.0f / 60); ++i) {}
    };
    const struct {
        const char* mode;
        bool follows;
    } cases[] = {{"Clean", true}, {"Smooth", true}, {"Move", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(tool()->setControlMode(c.mode));
        frame(3);
        // The step spacing in view pixels (a view pixel is a photo pixel here).
        const float spacing = 0.05f * engine->getBrushRadius();
        ASSERT_GT(spacing, 2.0f);
        Finger finger(engine);
        finger.down(60, 100);
        finger.move(80, 100);   // beyond the touch slop: the first step
        ASSERT_EQ(tool()->stepCount, 1);
        settle();
        const float start[2] = {tool()->ringPosition[0], tool()->ringPosition[1]};
        for (int k = 1; k <= 3; ++k) {
            const float x = 80 + 0.6f * float(k);
            finger.move(x, 100);
            EXPECT_EQ(tool()->stepCount, 1) << "no step closer than the spacing";
            EXPECT_EQ(engine->update(1.0f / 60), c.follows) << "a frame for the move " << k;
            settle();
            EXPECT_EQ(tool()->ringPosition[0], c.follows ? x : start[0]);
            EXPECT_EQ(tool()->ringPosition[1], c.follows ? 100.0f : start[1]);
        }
        EXPECT_FALSE(engine->update(1.0f / 60)) << "no frame while the hand rests";
        finger.move(80 + 2 * spacing, 100);
        EXPECT_EQ(tool()->stepCount, 2) << "a move beyond the spacing makes a step";
        finger.move(80 + 2 * spacing + 1, 100);
        finger.up();
        EXPECT_EQ(tool()->ringPosition[0], c.follows ? 80 + 2 * spacing + 1 : tool()->lastStep[0]);
        frame(3);
    }
}

// A reshape stroke's steps (Move, Spot move, Resize) stay as spaced as a mask stroke's;
// between them the grid is drawn as a step where the hand is would draw it (the photo follows
// every move of the pointer), and the stroke's end takes it back to its last step: the
// finished grid and photo are those of the spaced steps alone, byte for byte, and so is the
// grid an undo brings back.
TEST_F(SkinToolTest, AReshapeStrokesGridFollowsTheHandBetweenStepsAndEndsAsItsStepsLeftIt)
{
    ASSERT_TRUE(start(*skinPhoto(256, 256)));
    Fbo* grid = engine->pipe()->grid->target;
    const auto untouched = readTarget(grid);
    for (const char* mode : {"Move", "Spot move", "Resize"}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(tool()->setControlMode(mode));
        frame(3);
        // The step spacing in view pixels (a view pixel is a photo pixel here).
        const float spacing = 0.05f * engine->getBrushRadius();
        ASSERT_GT(spacing, 2.0f);
        const float small = 0.3f * spacing;
        // Steps at (60, 100) (the start), (120, 85) and (180, 70), then, when `wiggle`, moves
        // closer than the spacing after each of the last two; the lift where the hand is.
        struct Seen {
            std::vector<uint32_t> atSteps, between, finished, photo;
        };
        auto strokeWith = [&](bool wiggle) {
            Seen seen;
            Finger finger(engine);
            finger.down(40, 100);
            finger.move(60, 100);
            finger.move(120, 85);
            if (wiggle) {
                finger.move(120 + small, 85 - small);
                EXPECT_EQ(tool()->stepCount, 2) << "no step closer than the spacing";
            }
            finger.move(180, 70);
            EXPECT_EQ(tool()->stepCount, 3);
            seen.atSteps = readTarget(grid);
            if (wiggle) {
                for (int k = 1; k <= 3; ++k) {
                    finger.move(180 + small * float(k) / 3, 70 - small * float(k) / 3);
                    EXPECT_TRUE(engine->update(1.0f / 60)) << "a frame for the move " << k;
                }
                EXPECT_EQ(tool()->stepCount, 3) << "no step closer than the spacing";
                seen.between = readTarget(grid);
            }
            finger.up();
            frame(3);
            seen.finished = readTarget(grid);
            seen.photo = rendered();
            EXPECT_TRUE(engine->canUndo());
            engine->undo();
            frame(3);
            EXPECT_EQ(readTarget(grid), untouched) << "the undo brings back the grid as it was";
            return seen;
        };
        const Seen spaced = strokeWith(false);
        const Seen wiggled = strokeWith(true);
        EXPECT_NE(spaced.finished, untouched) << "the stroke moved the grid";
        EXPECT_EQ(wiggled.atSteps, spaced.atSteps);
        EXPECT_NE(wiggled.between, spaced.atSteps) << "the grid followed the hand between the steps";
        EXPECT_EQ(wiggled.finished, spaced.finished);
        EXPECT_EQ(wiggled.photo, spaced.photo);

        // Between the steps the grid is the one a step where the hand was leaves.
        Finger finger(engine);
        finger.down(40, 100);
        finger.move(60, 100);
        finger.move(120, 85);
        finger.move(180 + small, 70 - small);
        EXPECT_EQ(tool()->stepCount, 3);
        EXPECT_EQ(readTarget(grid), wiggled.between);
        finger.up();
        frame(3);
        engine->undo();
        frame(3);
    }
}
