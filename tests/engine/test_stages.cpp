// Stage renders for the layered export and the fixed adjustment tables.
#include "drawablemask.h"
#include "faceeditpipe.h"
#include "gltest.h"
#include "lutblender.h"
#include "mirovasystem.h"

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
};

TEST_F(Stages, EveryStageIsAPhotoSizeLayer)
{
    auto photo = loadPortrait(200, 150);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);

    // A little of everything, painted straight into the masks.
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

TEST_F(Stages, WithoutVignetteTheLayerIsWhite)
{
    auto photo = loadPortrait(64, 48);
    MirovaSystem* engine = MirovaSystem::createInstance(*photo, nullptr);
    ASSERT_NE(engine, nullptr);
    std::unique_ptr<Fbo> vignette(engine->renderVignetteLayer());
    for (uint32_t word : readTarget(vignette.get())) ASSERT_EQ(word, 0xffffffffu);
}
