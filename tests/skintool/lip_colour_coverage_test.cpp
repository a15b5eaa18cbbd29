// Lip colour as a retoucher judges it: two strokes along the lips colour everything inside the
// lip line evenly (the lips' own shading, creases, shine and the dark line between them
// included) and nothing past it: full red lips, pale lips, an older mouth's thin creased lips
// on ruddy skin, lipstick and very pale lips with a paler border (the second face of our own,
// tests/skintool/older_face.h), and the shared portrait's lips, each at 512 and at a
// four-times upscale with grain. Colour by the independent conversion
// (tests/support/colour_oracle.h). Before | after crops go to build/test-output/modes/quality/
// (lipcover-*).
#include "skintest.h"
#include "flaws.h"
#include "older_face.h"

#include "skintool.h"
#include "testoutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace older_face;

namespace {

using Words = std::vector<uint32_t>;
using Path = std::vector<std::pair<float, float>>;

// Before and after side by side: the box (x0, y0)-(x1, y1), enlarged to about 360 pixels
// high (nearest neighbour, so single pixels stay visible) or shrunk to at most 900 wide.
void writeCrops(const Words& before, const Words& after, int width, int x0, int y0, int x1, int y1,
                const std::string& name)
{
    const int cw = x1 - x0, ch = y1 - y0;
    const int up = std::max(1, std::min(360 / ch, 900 / cw)), down = std::max(1, (cw + 899) / 900);
    const int w = cw * up / down, h = ch * up / down, stride = 2 * w + 8;
    Words out(size_t(stride) * size_t(h), 0xff222222u);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t from = size_t(y0 + y * down / up) * size_t(width) + size_t(x0 + x * down / up);
            out[size_t(y) * size_t(stride) + size_t(x)] = before[from];
            out[size_t(y) * size_t(stride) + size_t(w + 8 + x)] = after[from];
        }
    testing_support::writePng(testing_support::outputDir("modes/quality") + "/" + name + ".png",
                              reinterpret_cast<const uint8_t*>(out.data()), stride, h, stride * 4);
}

// The shared portrait's lips at 512: the mouth's pixels clearly redder than its skin (a* 16
// and more; the skin's is 5 to 10 and its pale lips fade into it over a pixel or two, a* 12 to
// 16, where no two retouchers would put the line alike), not the dark inside of the smile. The
// mouth is open: the teeth between the lips are not lips.
Region portraitLips(const RgbaImage& photo, double least)
{
    Region lips(photo.width(), photo.height());
    for (int y = 137; y < 157; ++y)
        for (int x = 204; x < 248; ++x) {
            const Lab p = labOf(photo.at(x, y));
            if (p.a >= least && p.L > 35) lips.set(x, y);
        }
    return lips;
}

// The box around a region, grown by margin.
void boxOf(const Region& r, int margin, int& x0, int& y0, int& x1, int& y1)
{
    x0 = r.width;
    y0 = r.height;
    x1 = y1 = 0;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            if (r(x, y)) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1);
                y1 = std::max(y1, y + 1);
            }
    x0 = std::max(x0 - margin, 0);
    y0 = std::max(y0 - margin, 0);
    x1 = std::min(x1 + margin, r.width);
    y1 = std::min(y1 + margin, r.height);
}

} // namespace

class LipColourCoverage : public SkinToolTest {
protected:
    void zoomOn(float x, float y, float factor)
    {
        float vx, vy;
        engine->imageToView(x, y, vx, vy);
        const float from = 0.1f * float(engine->viewWidth());
        pinch(engine, vx, vy, from, from * factor);
        frame(10);
    }
    void strokeThrough(const Path& photoPoints)
    {
        Finger(engine).strokeThroughPhoto(photoPoints, 12);
        frame(2);
    }
};

TEST_F(LipColourCoverage, TwoStrokesColourEverythingInsideTheLipLineAndNothingPastIt)
{
    // Thresholds, at 512 and at the upscale alike: at least 90 % of the pixels inside the lip
    // line (the line between the lips included) visibly change (Delta E above 3, CIE76); the
    // skin within 3 pixels outside the lip line changes by at most Delta E 2 at the 95th
    // percentile. The portrait's lips are judged on their clearly red pixels (a* 16 and more)
    // and its skin from where they fade into it (a* 12).
    //
    // Each lip is also painted with a smaller brush (a retoucher's own choice for thin lips)
    // and another swatch: the second stroke then finds lips the first one coloured in part.
    struct Case {
        const Lips* lips;   // null: the shared portrait
        int swatch;
        float brush;        // the brush's scale (1: the standard size)
    };
    const Case cases[] = {{&kFullRed, 8, 1.0f},     {&kPale, 8, 1.0f},     {&kPale, 5, 0.6f},
                          {&kVeryPale, 8, 1.0f},    {&kVeryPale, 5, 0.6f}, {&kThinCreased, 8, 1.0f},
                          {&kThinCreased, 3, 0.5f}, {&kLipstick, 2, 1.0f}, {nullptr, 8, 1.0f}};
    for (const Case& c : cases)
        for (const int scale : {1, 4}) {
            const std::string name = std::string("lipcover-") + (c.lips ? c.lips->name : "portrait") +
                                     (c.brush < 1.0f ? "-small-brush" : "") + (scale == 1 ? "" : "-x4");
            SCOPED_TRACE(name);
            std::unique_ptr<RgbaImage> photo;
            std::vector<Path> strokes;
            float zoom = 1.0f;
            Region lips(512, 512), outline(512, 512);
            if (c.lips) {
                photo = mouth(*c.lips, lips);
                outline = lips;
                strokes = strokesAlong(*c.lips);
            } else {
                photo = loadPortrait(flaws::kSide, flaws::kSide);
                ASSERT_TRUE(photo);
                lips = portraitLips(*photo, 16);
                outline = portraitLips(*photo, 12);
                strokes = {{{210, 141}, {224, 139}, {238, 141}}, {{212, 152}, {224, 154}, {237, 152}}};
                zoom = 3.0f;
            }
            if (scale > 1) {
                photo = upscaled(*photo, scale);
                lips = lips.enlarged(scale);
                outline = outline.enlarged(scale);
                for (Path& s : strokes)
                    for (auto& p : s) p = {p.first * float(scale), p.second * float(scale)};
            }
            ASSERT_GT(lips.count(), 50);
            const int W = photo->width();
            ASSERT_TRUE(start(*photo));
            const Words before = rendered();
            int x0, y0, x1, y1;
            boxOf(lips, 0, x0, y0, x1, y1);
            if (zoom > 1.0f) zoomOn((x0 + x1) / 2.0f, (y0 + y1) / 2.0f, zoom);
            ASSERT_TRUE(tool()->setControlMode("Lip color"));
            ASSERT_TRUE(engine->setBrushScale("Lip color", c.brush));
            frame(10);
            tapSwatch(engine, c.swatch);
            frame(2);
            for (const Path& s : strokes) strokeThrough(s);
            const Words after = rendered();
            boxOf(lips, 10 * scale, x0, y0, x1, y1);
            writeCrops(before, after, W, x0, y0, x1, y1, name);
            // A close look at the upper lip's line, left of the middle.
            if (c.lips)
                writeCrops(before, after, W, int(256 - 0.5 * c.lips->halfWidth) * scale, int(256 - c.lips->upper - 10) * scale,
                           int(256 - 0.5 * c.lips->halfWidth + 40) * scale, int(256 + 6) * scale, name + "-line");

            // The skin past the lip line: not the mouth between the lips (teeth, the inside of a
            // smile), which the ring would reach across an open mouth.
            Region mouthFill = outline;
            for (int x = x0; x < x1; ++x) {
                int top = -1, bottom = -1;
                for (int y = y0; y < y1; ++y)
                    if (outline(x, y)) {
                        if (top < 0) top = y;
                        bottom = y;
                    }
                for (int y = top; top >= 0 && y <= bottom; ++y) mouthFill.set(x, y);
            }
            const Region ring = mouthFill.ring(3.0);
            std::vector<double> skin;
            int inside = 0, coloured = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const size_t i = size_t(y) * size_t(W) + size_t(x);
                    const double d = deltaE(labOf(before[i]), labOf(after[i]));
                    if (ring(x, y)) skin.push_back(d);
                    if (lips(x, y)) {
                        ++inside;
                        coloured += d > 3.0;
                    }
                }
            {
                // Where the colour went past the line (green) and where the lips were missed (blue).
                Words marked = after;
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) {
                        const size_t i = size_t(y) * size_t(W) + size_t(x);
                        const double d = deltaE(labOf(before[i]), labOf(after[i]));
                        if (ring(x, y) && d > 2.0) marked[i] = 0xff00ff00u;
                        if (lips(x, y) && d <= 3.0) marked[i] = 0xffff0000u;
                    }
                writeCrops(before, marked, W, x0, y0, x1, y1, name + "-misses");
                if (c.lips)
                    writeCrops(before, marked, W, int(256 - 0.5 * c.lips->halfWidth) * scale,
                               int(256 - c.lips->upper - 10) * scale, int(256 - 0.5 * c.lips->halfWidth + 40) * scale,
                               int(256 + c.lips->lower + 6) * scale, name + "-misses-line");
            }
            ASSERT_GT(skin.size(), 20u);
            std::sort(skin.begin(), skin.end());
            const double p95 = skin[skin.size() * 95 / 100], coverage = double(coloured) / double(inside);
            const float* swatch = tool()->currentMode->color;
            std::printf("%s (swatch %.0f %.0f %.0f): %.1f %% of %d lip pixels coloured; skin within 3 px dE p95 %.2f "
                        "(max %.1f)\n",
                        name.c_str(), 255 * swatch[0], 255 * swatch[1], 255 * swatch[2], 100 * coverage, inside,
                        p95, skin.back());
            EXPECT_GE(coverage, 0.9);
            EXPECT_LE(p95, 2.0);
            TearDown();
        }
}
