// Stage renders for the layered export and the fixed adjustment tables.
#include "colormodifier.h"
#include "drawablecanvas.h"
#include "drawablemask.h"
#include "faceeditpipe.h"
#include "gltest.h"
#include "lutblender.h"
#include "maskedblur.h"
#include "maskedcolor.h"
#include "mirovasystem.h"
#include "platform/platform.h"
#include "transformgrid.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

TEST(StageTables, DecolorAndSaturateFollowTheirFormulas)
{
    std::unique_ptr<RgbaImage> decolor(MirovaSystem::createDecolorLut());
    std::unique_ptr<RgbaImage> saturate(MirovaSystem::createSaturateLut());
    ASSERT_EQ(decolor->width(), 32);
    ASSERT_EQ(decolor->height(), 1024);
    for (int y = 0; y < 1024; ++y) {
        for (int x = 0; x < 32; ++x) {
            const float r = float(x) / 31.0f, g = float(y % 32) / 31.0f, b = float(y / 32) / 31.0f;
            const float luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
            const int v = std::min(int(luma * 255.0f), 255);
            ASSERT_EQ(decolor->at(x, y), bytes4(v, v, v, 255)) << x << "," << y;
            auto channel = [luma](float c) { return std::min(std::max(int((2 * c - luma) * 255.0f), 0), 255); };
            ASSERT_EQ(saturate->at(x, y), bytes4(channel(b), channel(g), channel(r), 255)) << x << "," << y;
        }
    }
    EXPECT_EQ(decolor->at(31, 1023), bytes4(255, 255, 255, 255));
    EXPECT_EQ(byteOf(decolor->at(31, 0), 0), 54);
    EXPECT_EQ(saturate->at(0, 0), bytes4(0, 0, 0, 255));
    EXPECT_EQ(saturate->at(31, 0), bytes4(0, 0, 255, 255));
}

class Stages : public GLTest {
protected:
    void TearDown() override { MirovaSystem::destroyInstance(); }

    // A Move stroke on the 200 x 150 portrait's chin.
    static void moveTheChin(MirovaSystem& engine)
    {
        TransformGrid& grid = *engine.pipe()->grid;
        grid.backup();
        grid.moveTo(true, 100.0f, 75.0f, 40.0f, 1.0f, 6.0f, 9.0f, 200.0f, 150.0f);
        grid.releaseBackup();
    }
};

TEST_F(Stages, EveryStageIsAPhotoSizeLayer)
{
    auto photo = loadPortrait(200, 150);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);

    // A stroke painted straight into most masks. The saturation mask is painted towards
    // more colour, so the decolour layer stays black; the colour canvas is left unpainted
    // (its layer is neutral grey).
    Fbo* composite = engine->pipe()->getComposite();
    const float w = 200, h = 150;
    for (const char* name : {"hd2", "col_lut_colorfix", "col_lut_whiten", "col_brightness", "col_saturation",
                             "glitter", "ld"}) {
        DrawableMask* mask = engine->pipe()->getEditMask(name);
        ASSERT_NE(mask, nullptr) << name;
        mask->updateBackbuffer();
        for (int i = 0; i < 6; ++i) mask->plot(composite, 70 + i * 8, 60 + i * 3, 40, 0.5f, w, h);
        mask->releaseBackbuffer();
    }
    engine->setVignetteAmount(0.7f);

    struct Stage {
        const char* name;
        std::function<Fbo*()> render;
    };
    const Stage stages[] = {
        {"00_base", [&] { return engine->renderBaseLayer(); }},
        {"01_clean", [&] { return engine->renderCleanLayer(); }},
        {"01_clean_mask", [&] { return engine->renderCleanMask(); }},
        {"02_detail", [&] { return engine->renderDetailLayer(); }},
        {"03_redness", [&] { return engine->renderRednessMask(); }},
        {"04_teeth", [&] { return engine->renderWhitenMask(); }},
        {"05_vibrance", [&] { return engine->renderVibranceMask(); }},
        {"06_decolor", [&] { return engine->renderDecolorMask(); }},
        {"07_lighten_darken", [&] { return engine->renderLightenDarkenLayer(); }},
        {"08_local_colour", [&] { return engine->renderLocalColorLayer(); }},
        {"09_additive", [&] { return engine->renderAdditiveLayer(); }},
        {"10_vignette", [&] { return engine->renderVignetteLayer(); }},
        {"11_final", [&] { return engine->renderFinal(-1, -1); }},
    };
    for (const Stage& stage : stages) {
        std::unique_ptr<Fbo> layer(stage.render());
        ASSERT_NE(layer, nullptr) << stage.name;
        EXPECT_EQ(layer->width(), 200) << stage.name;
        EXPECT_EQ(layer->height(), 150) << stage.name;
        saveTargetPng(layer.get(), "stages", stage.name);
    }

    // The vignette layer is white in the middle and darker in the corners.
    std::unique_ptr<Fbo> vignette(engine->renderVignetteLayer());
    const std::vector<uint32_t> v = readTarget(vignette.get());
    EXPECT_GE(byteOf(v[75 * 200 + 100], 1), 250);
    EXPECT_LT(byteOf(v[0], 1), 200);

    // A painted mask shows where it was painted, and nothing elsewhere.
    std::unique_ptr<Fbo> teeth(engine->renderWhitenMask());
    const std::vector<uint32_t> t = readTarget(teeth.get());
    EXPECT_GT(byteOf(t[70 * 200 + 90], 1), 20);
    EXPECT_EQ(byteOf(t[5 * 200 + 5], 1), 0);

    std::vector<uint32_t> lut(BinLutBytes / 4);
    engine->getLutData(lut.data());
    EXPECT_EQ(byteOf(lut[0], 3), 255);
}

TEST_F(Stages, SkippingTheGridWhileItMovesNothingChangesNoLayer)
{
    auto photo = loadPortrait(200, 150);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    Fbo* composite = engine->pipe()->getComposite();
    for (const char* name : {"hd2", "col_lut_colorfix", "col_lut_whiten", "col_brightness", "col_saturation",
                             "glitter", "ld", "clarity"}) {
        DrawableMask* mask = engine->pipe()->getEditMask(name);
        mask->updateBackbuffer();
        for (int i = 0; i < 6; ++i) mask->plot(composite, 70 + i * 8, 60 + i * 3, 40, 0.5f, 200, 150);
        mask->releaseBackbuffer();
    }
    const std::vector<std::function<Fbo*()>> stages = {
        [&] { return engine->renderBaseLayer(); },          [&] { return engine->renderCleanLayer(); },
        [&] { return engine->renderCleanMask(); },          [&] { return engine->renderDetailLayer(); },
        [&] { return engine->renderRednessMask(); },        [&] { return engine->renderWhitenMask(); },
        [&] { return engine->renderVibranceMask(); },       [&] { return engine->renderDecolorMask(); },
        [&] { return engine->renderLightenDarkenLayer(); }, [&] { return engine->renderLocalColorLayer(); },
        [&] { return engine->renderAdditiveLayer(); },      [&] { return engine->renderVignetteLayer(); },
        // The finished photo, at the photo's size and at another.
        [&] { return engine->renderFinal(-1, -1); },        [&] { return engine->renderFinal(130, 97); },
    };
    // Every stage and the finished photo, with the shortcut and without it, byte for byte; then with a reshaped
    // grid, where the shortcut must not be taken.
    auto renders = [&](bool skip) {
        engine->setSkipNeutralGrid(skip);
        std::vector<std::vector<uint32_t>> all;
        for (const auto& render : stages) {
            std::unique_ptr<Fbo> layer(render());
            all.push_back(readTarget(layer.get()));
        }
        return all;
    };
    for (bool reshaped : {false, true}) {
        SCOPED_TRACE(reshaped ? "reshaped" : "not reshaped");
        if (reshaped) moveTheChin(*engine);
        EXPECT_EQ(engine->pipe()->grid->isNeutral(), !reshaped);
        const auto shortcut = renders(true), full = renders(false);
        for (size_t i = 0; i < stages.size(); ++i) EXPECT_EQ(shortcut[i], full[i]) << "stage " << i;
        if (reshaped) {
            engine->setSkipNeutralGrid(true);
            std::unique_ptr<Fbo> base(engine->renderBaseLayer()), final(engine->renderFinal(-1, -1));
            engine->pipe()->grid->reset();
            std::unique_ptr<Fbo> unwarped(engine->renderBaseLayer()), unwarpedFinal(engine->renderFinal(-1, -1));
            EXPECT_NE(readTarget(base.get()), readTarget(unwarped.get())) << "the move shows in the layers";
            EXPECT_NE(readTarget(final.get()), readTarget(unwarpedFinal.get())) << "and in the finished photo";
        }
    }
}

// The export renders the four colour-lookup masks at once, one a channel: each channel must
// be its mask's own render byte for byte (its R; the grey's G and B are the same), with the
// grid untouched and reshaped, with the lip colour canvas holding lookups back, and with the
// saturation mask painted both ways so that vibrance and decolour both hold something.
TEST_F(Stages, TheFourLookupMasksInOneRenderAreEachMaskAlone)
{
    auto photo = loadPortrait(200, 150);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    Fbo* composite = engine->pipe()->getComposite();
    // Less colour everywhere (below the neutral byte 128), then more under the dabs.
    engine->pipe()->getEditMask("col_saturation")->fill(0.3f);
    for (const char* name : {"col_lut_colorfix", "col_lut_whiten", "col_saturation"}) {
        DrawableMask* mask = engine->pipe()->getEditMask(name);
        mask->updateBackbuffer();
        for (int i = 0; i < 6; ++i) mask->plot(composite, 60 + i * 8, 50 + i * 3, 30, 0.5f, 200, 150);
        mask->releaseBackbuffer();
    }
    // Lip colour over part of the dabs (laid through a mask of its own): the lookups are held
    // back there.
    DrawableMask* lips = engine->pipe()->getEditMask("col_brightness");
    lips->updateBackbuffer();
    lips->plot(composite, 80, 60, 15, 1.0f, 200, 150);
    lips->releaseBackbuffer();
    engine->pipe()->colorModifier->hueSatCanvas->paint(lips->renderTarget(), 0.8f, 0.1f, 0.2f, 1.0f);

    const std::function<Fbo*()> alone[4] = {[&] { return engine->renderRednessMask(); },
                                            [&] { return engine->renderWhitenMask(); },
                                            [&] { return engine->renderVibranceMask(); },
                                            [&] { return engine->renderDecolorMask(); }};
    const int byteOfChannel[4] = {2, 1, 0, 3};   // R, G, B, A in the B, G, R, A words read back
    for (bool reshaped : {false, true}) {
        SCOPED_TRACE(reshaped ? "reshaped" : "not reshaped");
        if (reshaped) moveTheChin(*engine);
        std::unique_ptr<Fbo> together(engine->renderLookupMasks());
        const std::vector<uint32_t> all = readTarget(together.get());
        for (int k = 0; k < 4; ++k) {
            std::unique_ptr<Fbo> single(alone[k]());
            const std::vector<uint32_t> one = readTarget(single.get());
            ASSERT_EQ(one.size(), all.size());
            int differing = 0, painted = 0;
            for (size_t i = 0; i < one.size(); ++i) {
                differing += byteOf(all[i], byteOfChannel[k]) != byteOf(one[i], 2);
                painted += byteOf(one[i], 2) > 0;
            }
            EXPECT_EQ(differing, 0) << "mask " << k;
            EXPECT_GT(painted, 100) << "mask " << k << " holds something";
        }
    }
}

TEST_F(Stages, WithoutVignetteTheLayerIsWhite)
{
    auto photo = loadPortrait(64, 48);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    std::unique_ptr<Fbo> vignette(engine->renderVignetteLayer());
    for (uint32_t word : readTarget(vignette.get())) ASSERT_EQ(word, 0xffffffffu);
    // Nor has the unedited photo anything for the additive layer: it is black.
    std::unique_ptr<Fbo> additive(engine->renderAdditiveLayer());
    for (uint32_t word : readTarget(additive.get())) ASSERT_EQ(word, 0xff000000u);
}

namespace {

// Every texel of a render (B, G, R, A words) within tol of the expected R, G, B bytes.
void expectEverywhere(Fbo* layer, int r, int g, int b, int tol, const char* what)
{
    int worst = 0;
    for (uint32_t word : readTarget(layer))
        worst = std::max({worst, std::abs(byteOf(word, 2) - r), std::abs(byteOf(word, 1) - g),
                          std::abs(byteOf(word, 0) - b)});
    EXPECT_LE(worst, tol) << what << ": expected " << r << "," << g << "," << b;
}

// The byte a detail layer holds for a stored detail byte: d = (byte - 128) / 127, scaled
// by the clarity factor, written as 0.5 + d / 2.
int detailLayerByte(int stored, float clarity)
{
    const float d = (stored - 128) / 127.0f * std::max(1.0f + clarity, 0.0f);
    return int(std::lround(std::clamp(0.5f + d / 2, 0.0f, 1.0f) * 255.0f));
}

// The byte the base layer holds: the low band, plus what the two linear-light detail
// layers above it cannot carry (each adds 2 x byte / 255 - 1; Clean under its mask, kept
// = 1 - mask), with no residual. On a photo this small the middle band's coarsest detail is
// what a larger photo's low band holds, and the base takes it away as smoothing takes the
// low band's, three times as fast as the mask (up to all of it): on flat bands, all of the
// middle band is that coarse.
int baseLayerByte(int low, int middleStored, float kept, int fineStored, float clarity)
{
    auto carried = [](float v) { return 2.0f * float(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)) / 255.0f - 1.0f; };
    const float middle = (middleStored - 128) / 127.0f;
    const float fine = (fineStored - 128) / 127.0f * std::max(1.0f + clarity, 0.0f);
    const float smoothed = std::min(3.0f * (1.0f - kept), 1.0f) - (1.0f - kept);
    const float v = low / 255.0f - smoothed * middle + middle * kept + fine - kept * carried(0.5f + middle / 2) -
                    carried(0.5f + fine / 2);
    return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

void fillTarget(Fbo* target, uint32_t word)
{
    writeTarget(target, std::vector<uint32_t>(size_t(target->width()) * target->height(), word));
}

} // namespace

TEST_F(Stages, EachStageHoldsTheValuesOfAKnownEdit)
{
    // A small photo whose bands, masks and canvases are set to known values; each layer is
    // checked against its formula within 2 levels (one for rounding, one for filtering). The
    // photo is flat, so its bands hold it whole and it leaves no residual.
    auto photo = std::make_unique<RgbaImage>(64, 48);
    photo->fill(bytes4(90, 140, 170, 255));
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    FaceEditPipe* pipe = engine->pipe();

    // Bands (B, G, R, A words): the low band one colour, the detail bands one detail each.
    fillTarget(pipe->ld, bytes4(60, 120, 200, 255));
    pipe->getEditMask("ld")->fill(0.0f);
    pipe->maskedBlur->setDirty();
    fillTarget(pipe->hd2->source, bytes4(128 - 64, 128, 128 + 64, 255));
    fillTarget(pipe->hd1, bytes4(128 - 100, 128 + 30, 128 + 100, 255));
    // Masks: clean 0.4, redness 0.2, teeth 0.9, brightness 0.3 (darken), saturation 0.75
    // (vibrance), clarity +0.5 (byte 192), no glitter.
    pipe->getEditMask("hd2")->fill(0.4f);
    pipe->getEditMask("col_lut_colorfix")->fill(0.2f);
    pipe->getEditMask("col_lut_whiten")->fill(0.9f);
    pipe->getEditMask("col_brightness")->fill(0.3f);
    pipe->getEditMask("col_saturation")->fill(0.75f);
    fillTarget(pipe->clarityMask->target, bytes4(192, 192, 192, 192));
    pipe->getEditMask("glitter")->fill(0.0f);
    fillTarget(pipe->colorModifier->colorCanvas->target, bytes4(40, 80, 220, 255));
    // Written straight into the pipe's targets: say so, as every edit does.
    pipe->layersDirty = true;
    pipe->markChangedEverywhere();

    const float clarity = (192 - 128) / 127.0f;
    auto layer = [](Fbo* f) { return std::unique_ptr<Fbo>(f); };
    const float kept = 1.0f - 102.0f / 255.0f;
    expectEverywhere(layer(engine->renderBaseLayer()).get(), baseLayerByte(200, 192, kept, 228, clarity),
                     baseLayerByte(120, 128, kept, 158, clarity), baseLayerByte(60, 64, kept, 28, clarity), 2,
                     "base: the low band and what the detail layers cannot carry");
    expectEverywhere(layer(engine->renderCleanLayer()).get(), detailLayerByte(192, 0.0f), detailLayerByte(128, 0.0f),
                     detailLayerByte(64, 0.0f), 2, "clean: middle detail, which clarity leaves alone");
    expectEverywhere(layer(engine->renderDetailLayer()).get(), detailLayerByte(228, clarity),
                     detailLayerByte(158, clarity), detailLayerByte(28, clarity), 2, "detail: fine detail");
    expectEverywhere(layer(engine->renderCleanMask()).get(), 102, 102, 102, 2, "clean mask");
    expectEverywhere(layer(engine->renderRednessMask()).get(), 51, 51, 51, 2, "redness mask");
    expectEverywhere(layer(engine->renderWhitenMask()).get(), 230, 230, 230, 2, "teeth mask");
    expectEverywhere(layer(engine->renderLightenDarkenLayer()).get(), 77, 77, 77, 2, "lighten/darken");
    // Saturation 0.75 (byte 191): vibrance (191 - 128) / 127 = 0.5, decolour the negative of it, below 0.
    expectEverywhere(layer(engine->renderVibranceMask()).get(), 128, 128, 128, 2, "vibrance");
    expectEverywhere(layer(engine->renderDecolorMask()).get(), 0, 0, 0, 0, "decolour");
    pipe->getEditMask("col_saturation")->fill(0.25f);
    expectEverywhere(layer(engine->renderVibranceMask()).get(), 0, 0, 0, 0, "vibrance of a desaturated photo");
    expectEverywhere(layer(engine->renderDecolorMask()).get(), 128, 128, 128, 2, "decolour of a desaturated photo");
    // A warm colour canvas laid over whole: against the same edit without it, the local
    // colour layer lowers green, the canvas's weakest channel (red and blue of this edit's
    // bands are clipped at 1 and 0, where soft light changes nothing). How far exactly, the
    // recomposition of the portrait's document checks.
    {
        const std::vector<uint32_t> warm = readTarget(layer(engine->renderLocalColorLayer()).get());
        // Without glitter the additive layer takes only what the local colour layer cannot
        // lift: a channel it adds to is one the local colour layer lifts all it can (255).
        auto expectAdditiveOnlyBeyondLift = [&](const std::vector<uint32_t>& localColour, const char* what) {
            const std::vector<uint32_t> beyond = readTarget(layer(engine->renderAdditiveLayer()).get());
            ASSERT_EQ(localColour.size(), beyond.size());
            for (size_t i = 0; i < beyond.size(); ++i) {
                for (int c = 0; c < 3; ++c) {
                    if (byteOf(beyond[i], c) > 0) {
                        ASSERT_EQ(byteOf(localColour[i], c), 255) << what << ", channel " << c << " at " << i;
                    }
                }
            }
        };
        expectAdditiveOnlyBeyondLift(warm, "warm canvas");
        fillTarget(pipe->colorModifier->colorCanvas->target, bytes4(0, 0, 0, 0));
        pipe->colorModifier->setDirty();
        const std::vector<uint32_t> plain = readTarget(layer(engine->renderLocalColorLayer()).get());
        ASSERT_EQ(warm.size(), plain.size());
        for (size_t i = 0; i < warm.size(); ++i)
            ASSERT_LT(byteOf(warm[i], 1), byteOf(plain[i], 1) - 20) << "green at " << i;
        expectAdditiveOnlyBeyondLift(plain, "no canvas");
    }

    // A mask painted on the left half only shows on the left half of its layer.
    Fbo* whiten = pipe->getEditMask("col_lut_whiten")->target;
    std::vector<uint32_t> half(size_t(whiten->width()) * whiten->height(), 0);
    for (int y = 0; y < whiten->height(); ++y)
        for (int x = 0; x < whiten->width() / 2; ++x) half[size_t(y) * whiten->width() + x] = 0xffffffffu;
    writeTarget(whiten, half);
    std::unique_ptr<Fbo> teeth(engine->renderWhitenMask());
    const std::vector<uint32_t> t = readTarget(teeth.get());
    for (int y = 0; y < 48; ++y) {
        EXPECT_GE(byteOf(t[size_t(y) * 64 + 4], 1), 253) << y;
        EXPECT_LE(byteOf(t[size_t(y) * 64 + 60], 1), 2) << y;
    }

    // Under the hue/saturation canvas, painted at alpha 128 / 255, every lookup's mask is
    // held back by the canvas's alpha: the teeth mask 255 x (1 - 128 / 255) = 127 (within 2);
    // other layers' masks are not (lighten/darken 77 as above).
    fillTarget(pipe->colorModifier->hueSatCanvas->target, bytes4(60, 60, 200, 128));
    std::unique_ptr<Fbo> heldBack(engine->renderWhitenMask());
    const std::vector<uint32_t> held = readTarget(heldBack.get());
    for (int y = 0; y < 48; ++y) {
        EXPECT_NEAR(byteOf(held[size_t(y) * 64 + 4], 1), 127, 2) << y;
        EXPECT_LE(byteOf(held[size_t(y) * 64 + 60], 1), 2) << y;
    }
    expectEverywhere(layer(engine->renderLightenDarkenLayer()).get(), 77, 77, 77, 2, "lighten/darken under the canvas");
}

// The layered export draws each stage a band of rows at a time into a target of the photo's
// width: every band's rows must be those rows of the stage's whole render, byte for byte, at
// photo sizes odd and even and bands of any height, with strokes painted across the bands'
// edges and the grid reshaped across them.
TEST_F(Stages, EveryStageDrawnInBandsIsItsWholeRender)
{
    struct Case {
        int width, height, bandRows;
        bool reshaped;
    };
    const Case cases[] = {{200, 150, 64, false}, {333, 247, 64, true}, {257, 129, 37, false},
                          {203, 181, 16, true},  {640, 481, 128, true}};
    using Stage = MirovaSystem::ExportStage;
    struct Render {
        Stage stage;
        const char* name;
        Fbo* (MirovaSystem::*whole)();
    };
    const Render renders[] = {{Stage::Base, "base", &MirovaSystem::renderBaseLayer},
                              {Stage::Clean, "clean", &MirovaSystem::renderCleanLayer},
                              {Stage::CleanMask, "clean mask", &MirovaSystem::renderCleanMask},
                              {Stage::Detail, "detail", &MirovaSystem::renderDetailLayer},
                              {Stage::LookupMasks, "lookup masks", &MirovaSystem::renderLookupMasks},
                              {Stage::LightenDarken, "lighten and darken", &MirovaSystem::renderLightenDarkenLayer},
                              {Stage::LocalColor, "local colour", &MirovaSystem::renderLocalColorLayer},
                              {Stage::Additive, "additive", &MirovaSystem::renderAdditiveLayer},
                              {Stage::Vignette, "vignette", &MirovaSystem::renderVignetteLayer}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in bands of " +
                     std::to_string(c.bandRows));
        auto photo = loadPortrait(c.width, c.height);
        MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
        ASSERT_NE(engine, nullptr);
        // Strokes down the photo, through every band's edge, in every mask.
        Fbo* composite = engine->pipe()->getComposite();
        const float w = float(c.width), h = float(c.height);
        for (const char* name : {"hd2", "col_lut_colorfix", "col_lut_whiten", "col_brightness", "col_saturation",
                                 "glitter", "ld", "clarity"}) {
            DrawableMask* mask = engine->pipe()->getEditMask(name);
            mask->updateBackbuffer();
            for (int i = 0; i < 12; ++i)
                mask->plot(composite, w * (0.3f + 0.03f * float(i)), h * (0.05f + 0.08f * float(i)), w * 0.12f, 0.6f,
                           w, h);
            mask->releaseBackbuffer();
        }
        engine->setVignetteAmount(0.6f);
        if (c.reshaped) {
            TransformGrid& grid = *engine->pipe()->grid;
            grid.backup();
            grid.moveTo(true, w * 0.5f, h * 0.45f, w * 0.2f, 1.0f, w * 0.04f, h * 0.08f, w, h);
            grid.releaseBackup();
        }
        std::unique_ptr<Fbo> band(Platform::get()->createFbo(c.width, c.bandRows));
        for (const Render& render : renders) {
            std::unique_ptr<Fbo> whole((engine->*render.whole)());
            const std::vector<uint32_t> expected = readTarget(whole.get());
            whole.reset();
            std::vector<uint32_t> banded;
            for (int top = 0; top < c.height; top += c.bandRows) {
                engine->drawStageRows(render.stage, *band, top);
                const std::vector<uint32_t> rows = readTarget(band.get());
                const int count = std::min(c.bandRows, c.height - top);
                banded.insert(banded.end(), rows.begin(), rows.begin() + ptrdiff_t(count) * c.width);
            }
            ASSERT_EQ(banded.size(), expected.size()) << render.name;
            size_t differing = 0, first = expected.size();
            int worst = 0;
            for (size_t i = 0; i < expected.size(); ++i)
                if (banded[i] != expected[i]) {
                    ++differing;
                    first = std::min(first, i);
                    for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(byteOf(banded[i], k) - byteOf(expected[i], k)));
                }
            EXPECT_EQ(differing, 0u) << render.name << ": first at row " << first / size_t(c.width) << " column "
                                     << first % size_t(c.width) << ", by up to " << worst << " levels";
        }
        MirovaSystem::destroyInstance();
    }
}
