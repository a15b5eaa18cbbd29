// Masks and canvases the brush tools paint, and the band that carries the "hd2" mask.
#include "pmtest.h"

#include "blitter.h"
#include "drawablecanvas.h"
#include "changedarea.h"
#include "drawablemask.h"
#include "maskedcolor.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const char* const kArea = "pipeline";

// Byte 0 of every texel, after checking that a mask keeps one value in all four channels.
std::vector<int> maskValues(Fbo* mask)
{
    const std::vector<uint32_t> words = readTarget(mask);
    std::vector<int> values(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        const uint32_t w = words[i];
        EXPECT_TRUE(byteOf(w, 0) == byteOf(w, 1) && byteOf(w, 1) == byteOf(w, 2) && byteOf(w, 2) == byteOf(w, 3))
            << "texel " << i << " channels differ";
        values[i] = byteOf(w, 0);
    }
    return values;
}

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1; // inclusive; empty when x1 < x0
    bool empty() const { return x1 < x0; }
};

// The bounding box of the texels that differ between two read-backs of a w-wide target.
template <typename T>
Box changedBox(const std::vector<T>& before, const std::vector<T>& after, int w)
{
    Box box;
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        const int x = int(i % size_t(w)), y = int(i / size_t(w));
        box.x0 = std::min(box.x0, x);
        box.y0 = std::min(box.y0, y);
        box.x1 = std::max(box.x1, x);
        box.y1 = std::max(box.y1, y);
    }
    return box;
}

// A photo target whose left half is one colour and right half another (R, G, B, A words).
std::unique_ptr<Fbo> splitPhoto(int w, int h, uint32_t left, uint32_t right)
{
    RgbaImage image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.at(x, y) = x < w / 2 ? left : right;
    return std::unique_ptr<Fbo>(targetOf(image));
}

} // namespace

class Masks : public GLTest {
};

TEST_F(Masks, EveryShaderOfTheStageCompiles)
{
    const char* const shaders[] = {
        "maskplotblitter.glsl", "maskplotblitter_sm.glsl", "maskplotblitter_erase.glsl",
        "fullmaskblitter.glsl", "fullcanvasblitter.glsl", "maskedcolor.glsl", "dblur.glsl", "dblur_alpha.glsl",
        "dblur_sepalpha.glsl", "dblurhd.glsl", "maskedblur.glsl", "decombine.glsl", "colormod_luts.glsl",
        "colormod.glsl"};
    for (const char* name : shaders) {
        const std::string path = std::string("assets/shaders/") + name;
        Blitter* blitter = Platform::get()->blitterCache().getBlitter(path.c_str());
        ASSERT_NE(blitter, nullptr) << path;
        EXPECT_TRUE(blitter->isValid()) << path;
    }
}

TEST_F(Masks, FillRoundsToTheNearestByteAndHalfIsByte128)
{
    DrawableMask mask(23, 17, 1.0f, -2.0f, 0.0f);
    const struct {
        float value;
        int byte;
    } cases[] = {{0.0f, 0}, {0.5f, 128}, {1.0f, 255}, {0.25f, 64}, {-1.0f, 0}, {2.0f, 255}};
    for (const auto& c : cases) {
        mask.fill(c.value);
        for (int v : maskValues(mask.target)) ASSERT_EQ(v, c.byte) << "fill " << c.value;
    }
}

TEST_F(Masks, ADabChangesOnlyItsMaskAndOnlyInsideItsSquare)
{
    // A 640 x 480 photo: quarter-size masks of 160 x 120, the photo reference at 160 x 120.
    auto portrait = loadPortrait(160, 120);
    ASSERT_TRUE(portrait);
    std::unique_ptr<Fbo> photo(targetOf(*portrait));
    DrawableMask painted(160, 120, 1.0f, -2.0f, 0.0f);
    DrawableMask other(160, 120, 1.0f, -2.0f, 0.0f);
    const std::vector<uint32_t> photoBefore = readTarget(photo.get());
    const std::vector<uint32_t> otherBefore = readTarget(other.target);

    struct Dab {
        float x, y, radius;
    };
    // Centre, the photo's top-left corner, across the bottom-right edge.
    const Dab dabs[] = {{300, 200, 80}, {0, 0, 80}, {630, 470, 120}};
    for (const Dab& d : dabs) {
        const std::vector<int> before = maskValues(painted.target);
        painted.plot(photo.get(), d.x, d.y, d.radius, 0.5f, 640, 480);
        const std::vector<int> after = maskValues(painted.target);

        const float cx = d.x / 640 * 160, cy = d.y / 480 * 120, half = d.radius * 160 / 640 / 2;
        const Box box = changedBox(before, after, 160);
        ASSERT_FALSE(box.empty()) << "dab at " << d.x << ", " << d.y;
        // Changed texels have their centres inside the square.
        EXPECT_GE(box.x0 + 0.5f, cx - half);
        EXPECT_LE(box.x1 + 0.5f, cx + half);
        EXPECT_GE(box.y0 + 0.5f, cy - half);
        EXPECT_LE(box.y1 + 0.5f, cy + half);
    }
    // The centre dab: full strength at its centre on a colour equal to the reference.
    const std::vector<int> values = maskValues(painted.target);
    EXPECT_NEAR(values[50 * 160 + 75], 127, 12);
    EXPECT_TRUE(painted.hasBackbuffer());
    painted.releaseBackbuffer();
    EXPECT_FALSE(painted.hasBackbuffer());

    EXPECT_EQ(readTarget(other.target), otherBefore);
    EXPECT_EQ(readTarget(photo.get()), photoBefore);
    saveMaskPng(painted.target, kArea, "mask_dabs", 3);
}

TEST_F(Masks, ADabOfRadiusRCoversASquareOfSideRTimesMaskOverPhotoWidth)
{
    // 1000 x 750 photo, 250 x 187 mask: radius 400 covers a square of 100 mask pixels.
    auto grey = uniformImage(250, 187, 0xff808080u);
    std::unique_ptr<Fbo> photo(targetOf(*grey));
    DrawableMask mask(250, 187, 1.0f, -2.0f, 0.0f);
    const std::vector<int> before = maskValues(mask.target);
    mask.plot(photo.get(), 500, 375, 400, 1.0f, 1000, 750);
    const Box box = changedBox(before, maskValues(mask.target), 250);
    EXPECT_NEAR(box.x1 - box.x0 + 1, 100, 3);
    EXPECT_NEAR(box.y1 - box.y0 + 1, 100, 3);
    EXPECT_NEAR((box.x0 + box.x1 + 1) / 2.0, 125.0, 1.0);
    EXPECT_NEAR((box.y0 + box.y1 + 1) / 2.0, 93.75, 1.0);
}

TEST_F(Masks, DabsOfAStrokeBuildOnEachOtherAndEraseReturnsToNeutral)
{
    auto grey = uniformImage(160, 120, 0xff808080u);
    std::unique_ptr<Fbo> photo(targetOf(*grey));
    DrawableMask mask(160, 120, 1.0f, -0.1f, 0.5f);
    const std::vector<int> neutral = maskValues(mask.target);

    mask.plot(photo.get(), 320, 240, 100, 0.2f, 640, 480);
    const int once = maskValues(mask.target)[60 * 160 + 80];
    mask.plot(photo.get(), 320, 240, 100, 0.2f, 640, 480);
    const std::vector<int> twice = maskValues(mask.target);
    EXPECT_NEAR(once, 128 + 51, 2);
    EXPECT_NEAR(twice[60 * 160 + 80], 128 + 102, 3);

    // Erase: the inner half of the dab goes back to exactly 128; nothing outside its square moves.
    mask.erase(photo.get(), 320, 240, 100, 1.0f, 640, 480);
    const std::vector<int> erased = maskValues(mask.target);
    const Box box = changedBox(twice, erased, 160);
    EXPECT_GE(box.x0 + 0.5f, 80 - 12.5f);
    EXPECT_LE(box.x1 + 0.5f, 80 + 12.5f);
    for (int y = 56; y <= 64; ++y)
        for (int x = 76; x <= 84; ++x) EXPECT_EQ(erased[size_t(y) * 160 + x], 128) << x << ", " << y;
    EXPECT_EQ(changedBox(neutral, erased, 160).empty(), false); // the rim keeps part of the paint

    mask.releaseBackbuffer();
    saveMaskPng(mask.target, kArea, "mask_erase", 3);
}

TEST_F(Masks, PlotsAreLimitedByColourDifference)
{
    // Left half red, right half blue; dabs straddle the border.
    std::unique_ptr<Fbo> photo = splitPhoto(160, 120, 0xff0000ffu, 0xffff0000u);
    const float red[3] = {255, 0, 0};

    DrawableMask byColour(160, 120, 1.0f, -3.0f, 0.0f);
    byColour.plotColor(photo.get(), red, 320, 240, 120, 1.0f, 640, 480);
    std::vector<int> v = maskValues(byColour.target);
    EXPECT_GT(v[60 * 160 + 76], 200);       // red, near the centre
    EXPECT_LT(v[60 * 160 + 83], 10);        // blue, as near on the other side

    // plot takes its reference from the photo at the dab centre (blue here).
    DrawableMask byPoint(160, 120, 1.0f, -3.0f, 0.0f);
    byPoint.plot(photo.get(), 336, 240, 120, 1.0f, 640, 480);
    v = maskValues(byPoint.target);
    EXPECT_LT(v[60 * 160 + 80 - 4], 10);
    EXPECT_GT(v[60 * 160 + 84], 200);
    saveMaskPng(byColour.target, kArea, "mask_plotcolor_red_reference", 3);
}

TEST_F(Masks, AMaskThatKeepsTheBestMatchNeverBuildsUpAndCanMatchOnColourAlone)
{
    // Left half a lip red, right half the same red in shadow (every channel 60 levels lower).
    std::unique_ptr<Fbo> photo = splitPhoto(160, 120, 0xff5a50b4u, 0xff1e1478u);
    const float lip[3] = {180, 80, 90};
    // Thresholds, on the mask's bytes: a dab that keeps the best match sets twice falloff times
    // match (at most 255) and a second identical dab changes nothing; counting light a fifth,
    // the shade still matches at least half as well as the lip itself (fully: under 10 %).
    for (bool adds : {true, false}) {
        DrawableMask mask(160, 120, 1.0f, -3.0f, 0.0f);
        mask.plotAdds = adds;
        mask.plotColor(photo.get(), lip, 320, 240, 120, 0.2f, 640, 480);
        const int once = maskValues(mask.target)[60 * 160 + 70];
        mask.plotColor(photo.get(), lip, 320, 240, 120, 0.2f, 640, 480);
        const int twice = maskValues(mask.target)[60 * 160 + 70];
        if (adds) {
            EXPECT_GT(twice, once + 20) << "adding dabs build up";
        } else {
            EXPECT_GT(once, 200);
            EXPECT_EQ(twice, once) << "keeping the best match does not";
        }
    }
    for (float light : {1.0f, 0.2f}) {
        DrawableMask mask(160, 120, 1.0f, -3.0f, 0.0f);
        mask.plotAdds = false;
        mask.colorDifLight = light;
        mask.plotColor(photo.get(), lip, 320, 240, 120, 0.2f, 640, 480);
        const std::vector<int> v = maskValues(mask.target);
        const int lit = v[60 * 160 + 77], shaded = v[60 * 160 + 83];
        if (light < 1.0f) {
            EXPECT_GE(shaded, lit / 2) << "light counted a fifth";
        } else {
            EXPECT_LT(shaded, lit / 10) << "light counted fully";
        }
    }
}

TEST_F(Masks, ApplyFullMaskAddsTheOtherMaskWithAPowerAndReleasesTheBackbuffer)
{
    DrawableMask mask(40, 30, 1.0f, -2.0f, 0.5f);
    DrawableMask stroke(40, 30, 1.0f, -0.1f, 1.0f);
    mask.applyFullMask(stroke.target, 0.2f);
    for (int v : maskValues(mask.target)) ASSERT_EQ(v, 179); // 128 + 0.2 x 255, rounded
    EXPECT_FALSE(mask.hasBackbuffer());
    mask.applyFullMask(stroke.target, -1.0f);
    for (int v : maskValues(mask.target)) ASSERT_EQ(v, 0);
}

TEST_F(Masks, AStrokeAddedWithinWhereItsDabsWentIsTheWholePassByteForByte)
{
    // A stroke's mask holds nothing outside its dabs' squares: added only there (the stroke's
    // end on a large photo), every byte of the mask is what the pass over the whole mask
    // gives, for a stroke mask as fine as the mask, coarser and finer.
    auto portrait = loadPortrait(160, 120);
    ASSERT_TRUE(portrait);
    std::unique_ptr<Fbo> photo(targetOf(*portrait));
    const float pw = 640, ph = 480;
    struct Dab {
        float x, y, radius;
    };
    // Across the middle, and over two corners (the area then reaches past the mask's edges).
    const std::vector<std::vector<Dab>> strokes = {{{300, 200, 80}, {340, 230, 60}, {410, 180, 50}},
                                                   {{20, 20, 60}, {630, 470, 50}}};
    for (size_t s = 0; s < strokes.size(); ++s)
    for (const int strokeWidth : {160, 60, 320}) {
        SCOPED_TRACE(testing::Message() << "stroke " << s << ", stroke mask " << strokeWidth << " wide");
        const std::vector<Dab>& dabs = strokes[s];
        DrawableMask whole(160, 120, 1.0f, -2.0f, 0.5f), within(160, 120, 1.0f, -2.0f, 0.5f);
        // Both masks painted alike before, elsewhere too.
        for (DrawableMask* mask : {&whole, &within}) {
            mask->plot(photo.get(), 100, 100, 90, 0.6f, pw, ph);
            mask->plot(photo.get(), 330, 210, 70, -0.4f, pw, ph);
            mask->releaseBackbuffer();
        }
        ASSERT_EQ(readTarget(whole.target), readTarget(within.target));
        DrawableMask stroke(strokeWidth, strokeWidth * 3 / 4, 1.0f, -2.0f, 0.0f);
        ChangedArea area;
        for (const Dab& d : dabs) {
            stroke.plot(photo.get(), d.x, d.y, d.radius, 1.0f, pw, ph);
            const float reach = d.radius + 8.0f;   // as the stroke keeps it
            area.add(ChangedArea::of((d.x - reach) / pw, (d.y - reach) / ph, (d.x + reach) / pw, (d.y + reach) / ph));
        }
        stroke.releaseBackbuffer();
        const std::vector<int> before = maskValues(whole.target), added = maskValues(stroke.target);
        whole.applyFullMask(stroke.target, 0.7f);
        within.applyFullMask(stroke.target, 0.7f, &area);
        EXPECT_EQ(readTarget(within.target), readTarget(whole.target));
        // The whole pass: each texel plus 0.7 x the stroke mask's nearest texel, within a level
        // (a sum that ends in one half rounds either way in the renderer's floats). Where the
        // texel's centre falls on the border of two of the finer stroke mask's, either is nearest.
        const std::vector<int> after = maskValues(whole.target);
        const int sw = stroke.target->width(), sh = stroke.target->height();
        int worst = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                int error = 255;
                for (const int sx : {((2 * x + 1) * sw - 1) / 320, (2 * x + 1) * sw / 320})
                    for (const int sy : {((2 * y + 1) * sh - 1) / 240, (2 * y + 1) * sh / 240}) {
                        const double sum = before[size_t(y) * 160 + x] + 0.7 * added[size_t(sy) * sw + sx];
                        const int expected = int(std::floor(std::clamp(sum, 0.0, 255.0) + 0.5));
                        error = std::min(error, std::abs(after[size_t(y) * 160 + x] - expected));
                    }
                worst = std::max(worst, error);
            }
        EXPECT_LE(worst, 1);
        EXPECT_FALSE(within.hasBackbuffer());
    }
}

TEST_F(Masks, CanvasStartsNeutralTakesPaintThroughItsMaskAndClears)
{
    const uint32_t neutral = bytes4(128, 128, 128, 0);
    DrawableCanvas canvas(40, 30, 0);
    for (uint32_t w : readTarget(canvas.target)) ASSERT_EQ(w, neutral);

    // Mask: left half 1, right half 0.
    DrawableMask mask(40, 30, 1.0f, -2.0f, 0.0f);
    std::vector<uint32_t> words(40 * 30, 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x) words[size_t(y) * 40 + x] = 0xffffffffu;
    writeTarget(mask.target, words);

    canvas.paint(mask.target, 1.0f, 0.25f, 0.0f, 1.0f);
    std::vector<uint32_t> painted = readTarget(canvas.target);
    EXPECT_EQ(painted[5 * 40 + 3], bytes4(0, 64, 255, 255)); // B, G, R, A
    EXPECT_EQ(painted[5 * 40 + 30], neutral);
    EXPECT_EQ(canvas.backbuffer, nullptr);
    saveTargetPng(canvas.target, kArea, "canvas_paint");

    // Painting the neutral colour through the mask erases exactly.
    canvas.paint(mask.target, 0.5f, 0.5f, 0.5f, 0.0f);
    for (uint32_t w : readTarget(canvas.target)) ASSERT_EQ(w, neutral);

    canvas.paint(mask.target, 0.0f, 1.0f, 0.0f, 1.0f);
    canvas.clear();
    for (uint32_t w : readTarget(canvas.target)) ASSERT_EQ(w, neutral);
}

TEST_F(Masks, CanvasFromStreamChecksTheRecordSize)
{
    DrawableCanvas canvas(12, 9, 0);
    MemoryStream stream;
    canvas.target->writeToStream(stream);
    std::unique_ptr<DrawableCanvas> read(DrawableCanvas::fromStream(stream, 12, 9));
    ASSERT_TRUE(read);
    EXPECT_EQ(readTarget(read->target), readTarget(canvas.target));

    stream.position = 0;
    EXPECT_EQ(DrawableCanvas::fromStream(stream, 12, 10), nullptr);
    stream.position = 0;
    stream.bytes.resize(stream.bytes.size() - 1);
    EXPECT_EQ(DrawableCanvas::fromStream(stream, 12, 9), nullptr);
}

TEST_F(Masks, MaskedColorPairsABandWithAHalfSizeMask)
{
    MaskedColor band(Platform::get()->createFbo(100, 60), nullptr, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(band.mask->target->width(), 50);
    EXPECT_EQ(band.mask->target->height(), 30);
    for (int v : maskValues(band.mask->target)) ASSERT_EQ(v, 0);
    EXPECT_TRUE(band.dirty);
    band.clearDirty();
    EXPECT_FALSE(band.dirty);
    Fbo* replacement = Platform::get()->createFbo(100, 60);
    band.setSource(replacement);
    EXPECT_EQ(band.source, replacement);
    EXPECT_TRUE(band.dirty);

    Fbo* adopted = Platform::get()->createFbo(7, 5);
    MaskedColor tiny(Platform::get()->createFbo(1, 1), adopted, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(tiny.mask->target, adopted);
    MaskedColor smallest(Platform::get()->createFbo(1, 1), nullptr, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(smallest.mask->target->width(), 1);
    EXPECT_EQ(smallest.mask->target->height(), 1);
}
