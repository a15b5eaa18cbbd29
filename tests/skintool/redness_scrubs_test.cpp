// Redness as a retoucher uses it on a flushed patch: scrub after scrub takes the flush to the
// colour of the skin around it (not half-way, not yellower), keeps the skin's texture, and
// leaves skin that is not flushed alone. On the older face's ruddy, wrinkled cheek at 512 and
// at a four-times upscale with grain; colour by the independent conversion
// (tests/support/colour_oracle.h). Before | after pictures go to
// build/test-output/modes/quality/ (redness-scrubs-*).
#include "skintest.h"
#include "older_face.h"
#include "flaws.h"

#include "imagefile.h"
#include "skintool.h"
#include "testoutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace older_face;

namespace {

using Words = std::vector<uint32_t>;

// Mean L*a*b* of the pixels where inside(x, y) holds.
Lab meanOf(const Words& rgba, int width, const std::function<bool(int, int)>& inside)
{
    double L = 0, a = 0, b = 0;
    long n = 0;
    const int height = int(rgba.size() / size_t(width));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (inside(x, y)) {
                const Lab p = labOf(rgba[size_t(y) * size_t(width) + size_t(x)]);
                L += p.L;
                a += p.a;
                b += p.b;
                ++n;
            }
    return n ? Lab{L / double(n), a / double(n), b / double(n)} : Lab{0, 0, 0};
}

// Fine texture: the mean absolute difference of L* from the mean of the 3 x 3 around it.
double textureOf(const Words& rgba, int width, const std::function<bool(int, int)>& inside)
{
    const int height = int(rgba.size() / size_t(width));
    double sum = 0;
    long n = 0;
    for (int y = 1; y + 1 < height; ++y)
        for (int x = 1; x + 1 < width; ++x) {
            if (!inside(x, y)) continue;
            double mean = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) mean += labOf(rgba[size_t(y + j) * size_t(width) + size_t(x + i)]).L / 9.0;
            sum += std::fabs(labOf(rgba[size_t(y) * size_t(width) + size_t(x)]).L - mean);
            ++n;
        }
    return n ? sum / double(n) : 0.0;
}

// Before and after side by side, the square around (cx, cy) of half-side h, at most 512
// pixels wide per side.
void writePair(const Words& before, const Words& after, int width, float cx, float cy, float h, const std::string& name)
{
    const int x0 = std::max(int(cx - h), 0), y0 = std::max(int(cy - h), 0);
    const int side = std::min(int(2 * h), width - std::max(x0, y0));
    const int step = std::max(1, (side + 511) / 512), w = side / step, stride = 2 * w + 8;
    Words out(size_t(stride) * size_t(w), 0xff222222u);
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t from = size_t(y0 + y * step) * size_t(width) + size_t(x0 + x * step);
            out[size_t(y) * size_t(stride) + size_t(x)] = before[from];
            out[size_t(y) * size_t(stride) + size_t(w + 8 + x)] = after[from];
        }
    testing_support::writePng(testing_support::outputDir("modes/quality") + "/" + name + ".png",
                              reinterpret_cast<const uint8_t*>(out.data()), stride, w, stride * 4);
}

} // namespace

class RednessScrubs : public SkinToolTest {
protected:
    // One scrub: a zigzag over the square of half-side h around (x, y), photo pixels.
    void scrub(float x, float y, float h)
    {
        std::vector<std::pair<float, float>> path;
        const int legs = 8;
        for (int i = 0; i <= legs; ++i) {
            const float v = y - h + 2 * h * float(i) / float(legs);
            for (float u : {i % 2 ? x + h : x - h, i % 2 ? x - h : x + h}) {
                float vx, vy;
                engine->imageToView(u, v, vx, vy);
                path.push_back({vx, vy});
            }
        }
        Finger(engine).stroke(path, 8);
        frame(2);
    }
};

TEST_F(RednessScrubs, ScrubAfterScrubTakesAFlushToTheSkinAroundIt)
{
    // Thresholds: on a flush whose a* stands about 14 above the skin around it, within three
    // scrubs at least 85 % of that excess red is gone from the flush's core (0.7 of its
    // radius), its b* ends within 2 of the skin around, each scrub takes away at least as much
    // as the one before left (the red never comes back), and the core keeps at least 80 % of
    // its fine texture. A scrub over the same face's skin where it is not flushed changes its
    // mean by at most Delta E 1.5.
    const float cx = 256, cy = 200, r = 60;   // the flush, in the 512 picture
    const float ux = 140, uy = 400, uh = 44;  // skin that is not flushed
    for (const Flush* kind : {&kBlotchyFlush, &kEvenFlush})
    for (const int scale : {1, 4}) {
        const std::string name = std::string("redness-scrubs-") + kind->name + (scale == 1 ? "" : "-x4");
        SCOPED_TRACE(name);
        auto clean = skin(true, 11);
        auto photo = skin(true, 11);
        flush(*photo, cx, cy, r, *kind);
        if (scale > 1) {
            photo = upscaled(*photo, scale);
            clean = upscaled(*clean, scale);
        }
        const int W = photo->width();
        const float fx = cx * float(scale), fy = cy * float(scale), fr = r * float(scale);
        auto core = [&](int x, int y) { return std::hypot(x + 0.5 - fx, y + 0.5 - fy) <= 0.7 * fr; };
        auto around = [&](int x, int y) {
            const double d = std::hypot(x + 0.5 - fx, y + 0.5 - fy);
            return d >= 1.25 * fr && d <= 1.55 * fr;
        };
        auto plain = [&](int x, int y) {
            return std::fabs(x + 0.5 - ux * scale) <= 0.7 * uh * scale && std::fabs(y + 0.5 - uy * scale) <= 0.7 * uh * scale;
        };
        ASSERT_TRUE(start(*photo));
        const Words before = rendered();
        Words unflushed;
        for (int y = 0; y < clean->height(); ++y)
            for (int x = 0; x < W; ++x) unflushed.push_back(clean->at(x, y));
        const Lab skinAround = meanOf(before, W, around), was = meanOf(before, W, core);
        const double texture = textureOf(unflushed, W, core);
        ASSERT_TRUE(tool()->setControlMode("Redness"));
        frame(2);
        std::printf("%s: skin around L %.1f a %.1f b %.1f; flush L %.1f a %.1f b %.1f (a* %+.1f)\n", name.c_str(),
                    skinAround.L, skinAround.a, skinAround.b, was.L, was.a, was.b, was.a - skinAround.a);
        ASSERT_GT(was.a - skinAround.a, 11.0);
        double removedBefore = 0;
        Words after;
        for (int n = 1; n <= 3; ++n) {
            scrub(fx, fy, 1.1f * fr);
            after = rendered();
            const Lab now = meanOf(after, W, core);
            const double removed = (was.a - now.a) / (was.a - skinAround.a);
            const double kept = textureOf(after, W, core) / texture;
            std::printf("%s: after %d scrub(s) L %.1f a %.1f b %.1f: %.0f %% of the excess red gone, b* %+.1f, L* %+.1f "
                        "from the skin around; texture %.0f %%\n",
                        name.c_str(), n, now.L, now.a, now.b, 100 * removed, now.b - skinAround.b, now.L - skinAround.L,
                        100 * kept);
            EXPECT_GE(removed, removedBefore - 0.02) << "scrub " << n;
            removedBefore = removed;
            if (n == 3) {
                EXPECT_GE(removed, 0.85);
                EXPECT_LE(std::fabs(now.b - skinAround.b), 2.0);
                EXPECT_GE(kept, 0.8);
            }
        }
        writePair(before, after, W, fx, fy, 1.7f * fr, name);

        const Lab plainBefore = meanOf(after, W, plain);
        scrub(ux * scale, uy * scale, uh * scale);
        const Words last = rendered();
        const Lab plainAfter = meanOf(last, W, plain);
        std::printf("%s: skin not flushed L %.1f a %.1f b %.1f -> L %.1f a %.1f b %.1f, dE %.2f\n", name.c_str(),
                    plainBefore.L, plainBefore.a, plainBefore.b, plainAfter.L, plainAfter.a, plainAfter.b,
                    deltaE(plainBefore, plainAfter));
        EXPECT_LE(deltaE(plainBefore, plainAfter), 1.5);
        writePair(after, last, W, ux * scale, uy * scale, 1.5f * uh * scale, name + "-unflushed");
        TearDown();
    }
}

TEST_F(RednessScrubs, LeavesThePortraitsSkinAloneWhereItIsNotFlushed)
{
    // Threshold: a scrub over the shared portrait's cheek (a face close-up), which is not
    // flushed, changes the mean of its core (0.7 of the scrubbed square) by at most Delta E
    // 1.5, at 512 and at the upscale.
    for (const int scale : {1, 4}) {
        const std::string name = scale == 1 ? "redness-scrubs-portrait-cheek" : "redness-scrubs-portrait-cheek-x4";
        SCOPED_TRACE(name);
        auto portrait = loadPortrait(flaws::kSide, flaws::kSide);
        ASSERT_TRUE(portrait);
        std::unique_ptr<RgbaImage> photo(flaws::closeUp(*portrait, flaws::kFaceCrop));
        if (scale > 1) photo = upscaled(*photo, scale);
        const int W = photo->width();
        const float x = 176.0f * float(scale), y = 300.0f * float(scale), h = 40.0f * float(scale);
        ASSERT_TRUE(start(*photo));
        const Words before = rendered();
        ASSERT_TRUE(tool()->setControlMode("Redness"));
        scrub(x, y, h);
        const Words after = rendered();
        auto core = [&](int u, int v) {
            return std::fabs(u + 0.5 - x) <= 0.7 * h && std::fabs(v + 0.5 - y) <= 0.7 * h &&
                   flaws::isSkin(before[size_t(v) * size_t(W) + size_t(u)]);
        };
        const Lab was = meanOf(before, W, core), now = meanOf(after, W, core);
        std::printf("%s: L %.1f a %.1f b %.1f -> L %.1f a %.1f b %.1f, dE %.2f\n", name.c_str(), was.L, was.a, was.b,
                    now.L, now.a, now.b, deltaE(was, now));
        EXPECT_LE(deltaE(was, now), 1.5);
        writePair(before, after, W, x, y, 1.5f * h, name);
        TearDown();
    }
}
