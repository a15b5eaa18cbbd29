// Untouched pixels stay as they were: with no edit the finished photo hands back the photo
// (within 1 level on 99.9 % of the colour values, never more than 2), also after five rounds
// of opening the finished photo, kept as PNG, and rendering it again; and after a stroke, the
// pixels beyond its reach do the same. On the shared portrait at 512 and at a 4x upscale, and
// on a fixture of our own (textured skin with spots, a sharp dark line and a bright edge).
// Pictures: build/test-output/modes/untouched/.
#include "skintest.h"

#include "fbo.h"
#include "imagefile.h"
#include "skintool.h"
#include "testoutput.h"
#include "touchscript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace {

// Thresholds: at most 1 level on 99.9 % of the colour values, never more than 2.
constexpr double kWithinOneShare = 0.999;
constexpr int kMaxLevels = 2;

struct Agreement {
    double withinOne = 1.0;
    int worst = 0;
    double mean = 0;
    long counted = 0;
};

// The finished photo against the photo, colour values of the pixels `counts` lets in.
Agreement agreement(const RgbaImage& photo, const RgbaImage& finished,
                    const std::function<bool(int, int)>& counts = nullptr)
{
    Agreement a;
    long within = 0;
    double sum = 0;
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) {
            if (counts && !counts(x, y)) continue;
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(byteOf(photo.at(x, y), c) - byteOf(finished.at(x, y), c));
                within += d <= 1;
                a.worst = std::max(a.worst, d);
                sum += d;
                ++a.counted;
            }
        }
    a.withinOne = a.counted ? double(within) / double(a.counted) : 1.0;
    a.mean = a.counted ? sum / double(a.counted) : 0.0;
    return a;
}

std::string describe(const Agreement& a)
{
    char text[160];
    std::snprintf(text, sizeof text, "%.4f %% within 1 level, worst %d, mean %.3f levels", a.withinOne * 100.0,
                  a.worst, a.mean);
    return text;
}

// Textured skin with dark spots, a sharp dark line (a lip line) and a bright edge (teeth).
std::unique_ptr<RgbaImage> ownFixture(int w, int h)
{
    auto image = skinPhoto(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t& p = image->at(x, y);
            const int cx = x % 64 - 32, cy = y % 64 - 32;
            if (cx * cx + cy * cy < 16) p = bytes4(120, 70, 60, 255);       // spots
            if (y == h / 2 || y == h / 2 + 1) p = bytes4(90, 30, 40, 255);  // lip line
            if (y > h * 3 / 4 && x > w / 3 && x < w / 2) p = bytes4(246, 240, 228, 255);
        }
    return image;
}

} // namespace

class UntouchedPixels : public SkinToolTest {
protected:
    std::unique_ptr<RgbaImage> finished()
    {
        std::unique_ptr<RgbaImage> image(engine->renderFinalImage(0, 0));
        return image;
    }
};

TEST_F(UntouchedPixels, TheFinishedPhotoHandsBackThePhotoAlsoAfterFiveRounds)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<RgbaImage>()> photo;
    };
    const Case cases[] = {
        {"portrait-512", [] { return loadPortrait(512, 512); }},
        {"portrait-2048", [] { return loadPortrait(2048, 2048); }},
        {"fixture-384", [] { return ownFixture(384, 320); }},
    };
    const std::string dir = testing_support::outputDir("modes/untouched");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto photo = c.photo();
        ASSERT_TRUE(photo);
        ASSERT_TRUE(start(*photo));
        auto first = finished();
        const Agreement once = agreement(*photo, *first);
        std::printf("%s, one render: %s\n", c.name, describe(once).c_str());
        EXPECT_GE(once.withinOne, kWithinOneShare) << describe(once);
        EXPECT_LE(once.worst, kMaxLevels) << describe(once);

        // Five rounds: the finished photo kept as PNG, opened again, rendered with no edit.
        std::unique_ptr<RgbaImage> round = std::move(first);
        for (int i = 1; i <= 5; ++i) {
            const std::string path = dir + "/" + c.name + "-round" + std::to_string(i) + ".png";
            ASSERT_TRUE(testing_support::writePng(path, reinterpret_cast<const uint8_t*>(round->pixels()),
                                                  round->width(), round->height(), round->pitch() * 4));
            std::string error;
            std::unique_ptr<RgbaImage> opened(loadImageFile(path.c_str(), 4096, 4096, &error));
            ASSERT_TRUE(opened) << error;
            ASSERT_TRUE(start(*opened));
            round = finished();
        }
        const Agreement five = agreement(*photo, *round);
        std::printf("%s, five rounds: %s\n", c.name, describe(five).c_str());
        EXPECT_GE(five.withinOne, kWithinOneShare) << describe(five);
        EXPECT_LE(five.worst, kMaxLevels) << describe(five);
    }
}

TEST_F(UntouchedPixels, BeyondAStrokesReachThePhotoStaysAsItWas)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<RgbaImage>()> photo;
        const char* mode;
    };
    const Case cases[] = {
        {"portrait-512", [] { return loadPortrait(512, 512); }, "Smooth"},
        {"fixture-384", [] { return ownFixture(384, 320); }, "Clean"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto photo = c.photo();
        ASSERT_TRUE(photo);
        ASSERT_TRUE(start(*photo));
        ASSERT_TRUE(tool()->setControlMode(c.mode));
        frame(4);
        const float cx = photo->width() * 0.5f, cy = photo->height() * 0.4f;
        Finger finger(engine);
        finger.stroke({{cx - 30, cy}, {cx + 30, cy}}, 12);
        frame(20);
        auto after = finished();
        saveImagePng(*after, "modes/untouched", std::string(c.name) + "-after-" + c.mode);
        // The reach: the brush and what the blurs of the bands carry from it (the low band is
        // a blur of up to about 16 % of the photo's short side).
        const float reach = engine->getBrushRadius() + 0.2f * float(std::min(photo->width(), photo->height()));
        auto beyond = [&](int x, int y) {
            const float dx = std::max(std::fabs(float(x) - cx) - 30.0f, 0.0f), dy = float(y) - cy;
            return dx * dx + dy * dy > reach * reach;
        };
        const Agreement outside = agreement(*photo, *after, beyond);
        std::printf("%s, beyond a %s stroke: %s over %ld values\n", c.name, c.mode, describe(outside).c_str(),
                    outside.counted);
        ASSERT_GT(outside.counted, 1000);
        EXPECT_GE(outside.withinOne, kWithinOneShare) << describe(outside);
        EXPECT_LE(outside.worst, kMaxLevels) << describe(outside);
    }
}

TEST_F(UntouchedPixels, AHealUndoneHandsBackThePhoto)
{
    // The residual travels with the healed skin and comes back with undo: after a heal and
    // its undo, the whole photo meets the same bound.
    auto photo = ownFixture(384, 320);
    ASSERT_TRUE(start(*photo));
    ASSERT_TRUE(tool()->setControlMode("Spot heal"));
    frame(4);
    Finger(engine).tap(160.0f, 160.0f);   // a spot of the fixture
    frame(4);
    const Agreement healed = agreement(*photo, *finished());
    EXPECT_GT(healed.worst, kMaxLevels) << "the heal changed the spot";
    ASSERT_TRUE(engine->canUndo());
    engine->undo();
    frame(4);
    const Agreement undone = agreement(*photo, *finished());
    std::printf("fixture-384, a heal undone: %s\n", describe(undone).c_str());
    EXPECT_GE(undone.withinOne, kWithinOneShare) << describe(undone);
    EXPECT_LE(undone.worst, kMaxLevels) << describe(undone);
}
