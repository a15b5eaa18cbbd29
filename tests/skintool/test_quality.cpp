// What a retoucher looks at after the three mending tools: a healed spot looks like the
// skin around it, a red blotch takes the colour of the skin around it, and stained teeth
// lose their yellow while the lips keep their colour. Each case runs on a fixture of its
// own and on the portrait, and writes its before and after pictures to
// build/test-output/modes/quality/.
#include "skintest.h"
#include "flaws.h"

#include "faceeditpipe.h"
#include "skintool.h"
#include "testoutput.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace flaws;

namespace {

// Before and after side by side.
void writePair(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after, int w, int h,
               const std::string& name)
{
    std::vector<uint32_t> out(size_t(2 * w + 8) * h, 0xff222222u);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            out[size_t(y) * (2 * w + 8) + x] = before[size_t(y) * w + x];
            out[size_t(y) * (2 * w + 8) + w + 8 + x] = after[size_t(y) * w + x];
        }
    const std::string dir = testing_support::outputDir("modes/quality");
    testing_support::writePng(dir + "/" + name + ".png", reinterpret_cast<const uint8_t*>(out.data()), 2 * w + 8, h,
                              (2 * w + 8) * 4);
}

uint32_t rgbWord(double r, double g, double b)
{
    auto byte = [](double v) { return uint32_t(std::clamp(int(std::lround(v)), 0, 255)); };
    return 0xff000000u | byte(b) << 16 | byte(g) << 8 | byte(r);
}

double lumaOf(uint32_t rgba) { return 0.299 * (rgba & 255) + 0.587 * ((rgba >> 8) & 255) + 0.114 * ((rgba >> 16) & 255); }

} // namespace

class RetouchQuality : public SkinToolTest {};

// ---- Spot heal ------------------------------------------------------------------

namespace {

// Textured skin: a soft light fall-off, pores and fine grain.
std::unique_ptr<RgbaImage> texturedSkin(int w, int h)
{
    auto image = std::make_unique<RgbaImage>(w, h);
    uint32_t seed = 777;
    auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 24) % 17) - 8;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double shade = 10.0 * std::sin(x * 0.021 + 0.7) * std::cos(y * 0.017);
            const double pore = ((x * 7 + y * 13) % 23 == 0) ? -14.0 : 0.0;
            const double n = noise() + shade + pore;
            image->at(x, y) = rgbWord(206 + n, 152 + n * 0.9, 126 + n * 0.8);
        }
    return image;
}

// Blends a colour in with a soft round edge; alpha 1 inside r.
void paintDisc(RgbaImage& image, double cx, double cy, double r, double R, double G, double B)
{
    for (int y = int(cy - r - 2); y <= int(cy + r + 2); ++y)
        for (int x = int(cx - r - 2); x <= int(cx + r + 2); ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            const double a = std::clamp(r + 0.5 - d, 0.0, 1.0);
            uint32_t& p = image.at(x, y);
            p = rgbWord((p & 255) * (1 - a) + R * a, ((p >> 8) & 255) * (1 - a) + G * a,
                        ((p >> 16) & 255) * (1 - a) + B * a);
        }
}

// A dark fold, a soft line from (x0, y0) to (x1, y1), `width` wide, `depth` levels darker.
void paintFold(RgbaImage& image, double x0, double y0, double x1, double y1, double width, double depth)
{
    const double lx = x1 - x0, ly = y1 - y0, len2 = lx * lx + ly * ly;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double t = std::clamp(((x + 0.5 - x0) * lx + (y + 0.5 - y0) * ly) / len2, 0.0, 1.0);
            const double d = std::hypot(x + 0.5 - x0 - t * lx, y + 0.5 - y0 - t * ly);
            const double k = std::clamp(width / 2 + 1 - d, 0.0, 1.0) * depth;
            if (k <= 0) continue;
            uint32_t& p = image.at(x, y);
            p = rgbWord((p & 255) - k, ((p >> 8) & 255) - k * 1.1, ((p >> 16) & 255) - k * 1.1);
        }
}

struct HealVerdict {
    double meanDisc, meanRing, sdDisc, sdRing, darkestRing1, darkestDisc;
};

// The healed disc (radius rDisc) against the ring r0..r1 around it, on luma. The skin's
// light may change across the ring: a plane fitted to the ring is taken off before the
// grain (standard deviation) and the darkness are compared. Darkness is judged on the mean
// of each pixel's 5 x 5 neighbourhood: a structure, not one grain of the skin's texture.
HealVerdict judgeHeal(const std::vector<uint32_t>& rgba, int width, double cx, double cy, double rDisc, double r0,
                      double r1)
{
    const int height = int(rgba.size() / size_t(width));
    auto luma = [&](int x, int y) {
        return lumaOf(rgba[size_t(std::clamp(y, 0, height - 1)) * width + std::clamp(x, 0, width - 1)]);
    };
    struct Pixel {
        double u, v, luma, mean5;
    };
    std::vector<Pixel> disc, ring;
    for (int y = int(cy - r1 - 1); y <= int(cy + r1 + 1); ++y)
        for (int x = int(cx - r1 - 1); x <= int(cx + r1 + 1); ++x) {
            const double u = x + 0.5 - cx, v = y + 0.5 - cy, d = std::hypot(u, v);
            if (d > r1 || (d > rDisc && d < r0)) continue;
            double mean5 = 0;
            for (int j = -2; j <= 2; ++j)
                for (int i = -2; i <= 2; ++i) mean5 += luma(x + i, y + j) / 25;
            (d <= rDisc ? disc : ring).push_back({u, v, luma(x, y), mean5});
        }
    // The ring's plane L = a + b u + c v (least squares; the ring is centred, so the three
    // sums separate).
    double a = 0, bu = 0, bv = 0, uu = 0, vv = 0;
    for (const Pixel& p : ring) {
        a += p.luma;
        bu += p.u * p.luma;
        bv += p.v * p.luma;
        uu += p.u * p.u;
        vv += p.v * p.v;
    }
    a /= double(ring.size());
    const double b = bu / uu, c = bv / vv;
    auto stats = [&](const std::vector<Pixel>& pixels, double& mean, double& sd) {
        mean = 0;
        double s = 0;
        for (const Pixel& p : pixels) mean += p.luma;
        mean /= double(pixels.size());
        for (const Pixel& p : pixels) {
            const double r = p.luma - (a + b * p.u + c * p.v);
            s += r * r;
        }
        sd = std::sqrt(s / double(pixels.size()));
    };
    HealVerdict h{};
    stats(disc, h.meanDisc, h.sdDisc);
    stats(ring, h.meanRing, h.sdRing);
    std::vector<double> ringDark;
    for (const Pixel& p : ring) ringDark.push_back(p.mean5 - (a + b * p.u + c * p.v));
    std::sort(ringDark.begin(), ringDark.end());
    h.darkestRing1 = ringDark[ringDark.size() / 100];
    h.darkestDisc = 1e9;
    for (const Pixel& p : disc) h.darkestDisc = std::min(h.darkestDisc, p.mean5 - (a + b * p.u + c * p.v));
    return h;
}

} // namespace

TEST_F(RetouchQuality, SpotHealLeavesSkinLikeTheSkinAroundIt)
{
    // Thresholds: the healed disc's mean luma within 3 levels of the ring's, its standard
    // deviation within 30 % of the ring's, and no pixel darker than the ring's darkest 1 %
    // (nothing of the fold carried in), with one level of allowance: the disc's texture comes
    // from elsewhere, and its own darkest grain may fall that far below the ring's. A fold
    // carried in is 15 to 20 levels darker. See judgeHeal for how light and grain are told
    // apart.
    struct Case {
        const char* name;
        bool portrait;
        double moleX, moleY, moleR;
        double foldX0, foldY0, foldX1, foldY1;
    };
    const Case cases[] = {
        {"spot_heal_fixture", false, 128, 128, 5, 148, 40, 150, 220},
        {"spot_heal_fixture_diagonal", false, 128, 128, 5, 100, 170, 180, 120},
        {"spot_heal_portrait", true, 145, 292, 4, 110, 312, 190, 314},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The portrait case is a close-up of its face (the left cheek at 3.2 times).
        std::unique_ptr<RgbaImage> photo;
        if (c.portrait) {
            auto portrait = loadPortrait(kSide, kSide);
            ASSERT_TRUE(portrait);
            photo.reset(closeUp(*portrait, kFaceCrop));
        } else {
            photo = texturedSkin(256, 256);
        }
        paintFold(*photo, c.foldX0, c.foldY0, c.foldX1, c.foldY1, 3, 55);
        paintDisc(*photo, c.moleX, c.moleY, c.moleR, 92, 58, 44);
        ASSERT_TRUE(start(*photo));
        const int W = photo->width(), H = photo->height();
        const auto before = rendered();
        // On the portrait the fingers zoom in first (about twice), as a retoucher would to heal
        // a small spot: the brush then covers the mole and a little skin.
        if (c.portrait) {
            float px, py;
            engine->imageToView(float(c.moleX), float(c.moleY), px, py);
            pinch(engine, px, py, 100, 200);
            frame(10);
        }
        ASSERT_TRUE(tool()->setControlMode("Spot heal"));
        float vx, vy;
        engine->imageToView(float(c.moleX), float(c.moleY), vx, vy);
        Finger(engine).tap(vx, vy);
        const auto after = rendered();
        writePair(before, after, W, H, c.name);

        const double rDisc = c.moleR + 2, r0 = rDisc + 2, r1 = rDisc + 8;
        const HealVerdict v = judgeHeal(after, W, c.moleX, c.moleY, rDisc, r0, r1);
        std::printf("%s: source (%.0f, %.0f); disc %.1f sd %.1f darkest %.0f; ring %.1f sd %.1f darkest1%% %.0f\n",
                    c.name, tool()->healSource[0], tool()->healSource[1], v.meanDisc, v.sdDisc, v.darkestDisc,
                    v.meanRing, v.sdRing, v.darkestRing1);
        EXPECT_NEAR(v.meanDisc, v.meanRing, 3.0);
        EXPECT_NEAR(v.sdDisc, v.sdRing, 0.3 * v.sdRing);
        EXPECT_GE(v.darkestDisc, v.darkestRing1 - 1.0);
        TearDown();
    }
}

// ---- Redness ----------------------------------------------------------------------

namespace {

// A flushed blotch on skin, and the strokes a retoucher gives it.
struct RednessCase {
    const char* name;
    bool portrait;
    std::vector<Blotch> blotches;   // in the photo the engine gets
};

// A zigzag over the square around (x, y) of half-side h, in photo pixels.
void scrubOver(MirovaSystem* engine, float x, float y, float h)
{
    std::vector<std::pair<float, float>> path;
    bool right = true;
    for (float v = y - h; v <= y + h + 0.01f; v += h / 4) {
        for (float u : {right ? x - h : x + h, right ? x + h : x - h}) {
            float vx, vy;
            engine->imageToView(u, v, vx, vy);
            path.push_back({vx, vy});
        }
        right = !right;
    }
    Finger(engine).stroke(path, 8);
}

} // namespace

TEST_F(RetouchQuality, RednessGivesABlotchTheColourOfTheSkinAroundIt)
{
    // Threshold: the blotch's core (0.7 of its radius) within Delta E 6 (CIE76, Lab) of the
    // skin in a ring just outside it, with chroma not below 70 % of the skin's. Where the
    // photo's own skin under the blotch already differs from the ring by more than that (the
    // portrait's right cheek lies in the light, its edge in shade), the core is held to the
    // skin it covers instead: within Delta E 6 of the photo without the blotch.
    const float red[3] = {214, 92, 96};
    const float k = float(kSide) / float(kFaceCrop.side);
    std::vector<Blotch> portraitBlotches;
    for (const Blotch& b : kBlotches)
        portraitBlotches.push_back({(b.x - kFaceCrop.x) * k, (b.y - kFaceCrop.y) * k, b.r * k});
    const RednessCase cases[] = {
        {"redness_fixture", false, {{128, 128, 36}}},
        {"redness_portrait", true, portraitBlotches},
    };
    for (const RednessCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RgbaImage> photo, clean;
        if (c.portrait) {
            auto portrait = loadPortrait(kSide, kSide);
            ASSERT_TRUE(portrait);
            clean.reset(closeUp(*portrait, kFaceCrop));
            redBlotches(*portrait);
            photo.reset(closeUp(*portrait, kFaceCrop));
        } else {
            clean = texturedSkin(256, 256);
            photo = texturedSkin(256, 256);
            for (const Blotch& b : c.blotches) addBlotch(*photo, b.x, b.y, b.r, red, 0.4f);
        }
        const int W = photo->width();
        std::vector<uint32_t> unblotched(size_t(W) * photo->height());
        for (int y = 0; y < photo->height(); ++y)
            for (int x = 0; x < W; ++x) unblotched[size_t(y) * W + x] = clean->at(x, y);
        ASSERT_TRUE(start(*photo));
        const auto before = rendered();
        ASSERT_TRUE(tool()->setControlMode("Redness"));
        for (const Blotch& b : c.blotches) scrubOver(engine, b.x, b.y, b.r * 1.1f);
        const auto after = rendered();
        writePair(before, after, W, photo->height(), c.name);

        for (const Blotch& b : c.blotches) {
            auto core = [&](int x, int y) { return std::hypot(x + 0.5 - b.x, y + 0.5 - b.y) <= 0.7 * b.r; };
            // The ring's skin: light, warm, moderately saturated pixels of the unedited photo
            // (not the hair, the background or the eyes beside a blotch).
            auto ring = [&](int x, int y) {
                const double d = std::hypot(x + 0.5 - b.x, y + 0.5 - b.y);
                return d >= b.r + 4 && d <= b.r + 10 && isSkin(before[size_t(y) * W + x]);
            };
            const Lab skin = meanLab(before, W, ring), blotch = meanLab(after, W, core),
                      was = meanLab(before, W, core), under = meanLab(unblotched, W, core);
            const bool evenSkin = deltaE(under, skin) <= 6.0;
            std::printf("%s blotch (%.0f, %.0f): skin L %.1f a %.1f b %.1f, under it L %.1f a %.1f b %.1f; after L %.1f "
                        "a %.1f b %.1f; dE to the skin %.1f (was %.1f), to the skin under it %.1f; chroma %.0f %%\n",
                        c.name, b.x, b.y, skin.L, skin.a, skin.b, under.L, under.a, under.b, blotch.L, blotch.a,
                        blotch.b, deltaE(blotch, skin), deltaE(was, skin), deltaE(blotch, under),
                        100 * chroma(blotch) / chroma(skin));
            if (evenSkin) {
                EXPECT_LE(deltaE(blotch, skin), 6.0) << b.x << "," << b.y;
            }
            EXPECT_LE(deltaE(blotch, under), 6.0) << b.x << "," << b.y;
            EXPECT_GE(chroma(blotch), 0.7 * chroma(skin)) << b.x << "," << b.y;
        }
        TearDown();
    }
}

// ---- Teeth ------------------------------------------------------------------------

namespace {

// A smile: lips, pink gums and a row of six yellow-stained teeth with a little texture,
// on skin. teeth and gumsAndLips mark the pixels of each.
std::unique_ptr<RgbaImage> stainedSmile(int w, int h, std::vector<bool>& teeth, std::vector<bool>& gumsAndLips)
{
    auto image = texturedSkin(w, h);
    teeth.assign(size_t(w) * h, false);
    gumsAndLips.assign(size_t(w) * h, false);
    const double cx = w / 2.0, cy = h / 2.0, ax = w * 0.36, ay = h * 0.2;
    uint32_t seed = 99;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = (x + 0.5 - cx) / ax, v = (y + 0.5 - cy) / ay, e = u * u + v * v;
            if (e > 1.0) continue;
            const size_t i = size_t(y) * w + x;
            seed = seed * 1664525u + 1013904223u;
            const double n = int((seed >> 24) % 9) - 4;
            if (e > 0.62) {   // lips
                image->at(x, y) = rgbWord(178 + n, 78 + n, 84 + n);
                gumsAndLips[i] = true;
            } else if (v < -0.45) {   // gums
                image->at(x, y) = rgbWord(206 + n, 116 + n, 120 + n);
                gumsAndLips[i] = true;
            } else if (v < 0.5 && std::fmod(u + 2.0, 0.25) > 0.02) {   // six teeth and their gaps
                image->at(x, y) = rgbWord(226 + n, 206 + n, 146 + n);
                teeth[i] = true;
            } else {   // the mouth's inside
                image->at(x, y) = rgbWord(70 + n, 34 + n, 36 + n);
            }
        }
    return image;
}

} // namespace

TEST_F(RetouchQuality, TeethWhiteningTakesTheStainOutAndLeavesLipsAndGums)
{
    // Thresholds: the teeth's mean b* (Lab) moves at least half-way to neutral and their L*
    // does not fall; the lips and gums beside them keep their colour (mean Delta E under 3).
    struct Case {
        const char* name;
        bool portrait;
    };
    for (const Case& c : {Case{"teeth_fixture", false}, Case{"teeth_portrait", true}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RgbaImage> photo;
        std::vector<bool> teeth, gumsAndLips;
        // The stroke runs along the row of teeth (photo pixels).
        std::vector<std::pair<float, float>> along;
        if (c.portrait) {
            auto portrait = loadPortrait(kSide, kSide);
            ASSERT_TRUE(portrait);
            std::unique_ptr<RgbaImage> clean(closeUp(*portrait, kMouthCrop));
            yellowTeeth(*portrait);
            photo.reset(closeUp(*portrait, kMouthCrop));
            // Teeth are where the stain took blue out; lips and gums are the red pixels near them.
            teeth.assign(size_t(kSide) * kSide, false);
            gumsAndLips.assign(size_t(kSide) * kSide, false);
            // The stain also caught a few light pixels of the lips: teeth are the rows where
            // stained pixels are many.
            std::vector<int> perRow(kSide, 0);
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) {
                    const uint32_t p = photo->at(x, y), q = clean->at(x, y);
                    const int r = p & 255, g = (p >> 8) & 255, b = (p >> 16) & 255;
                    teeth[size_t(y) * kSide + x] = int((q >> 16) & 255) - b > 20;
                    perRow[size_t(y)] += teeth[size_t(y) * kSide + x];
                    const bool nearMouth = x > 100 && x < 420 && y > 180 && y < 340;
                    gumsAndLips[size_t(y) * kSide + x] = nearMouth && r > 120 && r - g > 50 && r - b > 40;
                }
            const int most = *std::max_element(perRow.begin(), perRow.end());
            for (int y = 0; y < kSide; ++y)
                if (perRow[size_t(y)] < most / 4)
                    for (int x = 0; x < kSide; ++x) teeth[size_t(y) * kSide + x] = false;
            // Along five rows across the stained teeth.
            int x0 = kSide, x1 = 0, y0 = kSide, y1 = 0;
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                    if (teeth[size_t(y) * kSide + x]) {
                        x0 = std::min(x0, x);
                        x1 = std::max(x1, x);
                        y0 = std::min(y0, y);
                        y1 = std::max(y1, y);
                    }
            std::printf("teeth from (%d, %d) to (%d, %d)\n", x0, y0, x1, y1);
            const float left = x0 + 0.08f * (x1 - x0), right = x1 - 0.08f * (x1 - x0);
            for (int row = 1; row <= 5; ++row) {
                const float y = y0 + row * (y1 - y0) / 6.0f;
                along.push_back({row % 2 ? left : right, y});
                along.push_back({row % 2 ? right : left, y});
            }
        } else {
            photo = stainedSmile(256, 256, teeth, gumsAndLips);
            for (float x : {70.0f, 186.0f, 70.0f, 186.0f}) along.push_back({x, along.size() < 2 ? 120.0f : 136.0f});
        }
        ASSERT_TRUE(start(*photo));
        const int W = photo->width();
        const auto before = rendered();
        if (c.portrait) {
            // The fingers zoom in on the smile first (about twice), so the brush fits the teeth.
            float px, py;
            engine->imageToView(256, 256, px, py);
            pinch(engine, px, py, 100, 200);
            frame(10);
        }
        ASSERT_TRUE(tool()->setControlMode("Teeth"));
        // Two strokes along the teeth, as a retoucher goes over them again.
        Finger(engine).strokeThroughPhoto(along, 12);
        Finger(engine).strokeThroughPhoto(along, 12);
        const auto after = rendered();
        writePair(before, after, W, photo->height(), c.name);

        auto isTooth = [&](int x, int y) { return bool(teeth[size_t(y) * W + x]); };
        auto isLipOrGum = [&](int x, int y) { return bool(gumsAndLips[size_t(y) * W + x]); };
        const Lab stained = meanLab(before, W, isTooth), whitened = meanLab(after, W, isTooth);
        const Lab lipsBefore = meanLab(before, W, isLipOrGum), lipsAfter = meanLab(after, W, isLipOrGum);
        std::printf("%s: teeth L %.1f b %.1f -> L %.1f b %.1f; lips and gums dE %.1f\n", c.name, stained.L, stained.b,
                    whitened.L, whitened.b, deltaE(lipsBefore, lipsAfter));
        EXPECT_GT(stained.b, 15.0) << "the fixture's teeth are stained";
        EXPECT_LE(whitened.b, stained.b / 2);
        EXPECT_GE(whitened.L, stained.L);
        EXPECT_LT(deltaE(lipsBefore, lipsAfter), 3.0);
        TearDown();
    }
}
