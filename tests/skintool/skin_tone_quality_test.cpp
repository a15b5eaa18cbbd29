// Tone as a retoucher judges it: Smooth and Clean take texture flaws and wrinkles out
// without changing the skin's light or colour, alike at any photo size; Redness leaves skin
// that is not flushed alone; a reshaped photo is sampled smoothly in the finished render;
// every look moves skin by a like amount and empties no colour channel. Each case writes
// its before and after pictures to build/test-output/modes/quality/.
#include "skintest.h"
#include "flaws.h"

#include "imagefile.h"
#include "skintool.h"
#include "testoutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace flaws;

namespace {

using Words = std::vector<uint32_t>;

uint32_t rgbWord(double r, double g, double b)
{
    auto byte = [](double v) { return uint32_t(std::clamp(int(std::lround(v)), 0, 255)); };
    return 0xff000000u | byte(b) << 16 | byte(g) << 8 | byte(r);
}

double lumaOf(uint32_t rgba) { return 0.299 * (rgba & 255) + 0.587 * ((rgba >> 8) & 255) + 0.114 * ((rgba >> 16) & 255); }

// A repeatable grain in -1..1 for a pixel.
double grain(int x, int y, uint32_t salt)
{
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + salt * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return double(h & 0xffff) / 32767.5 - 1.0;
}

// Before and after side by side, `crop` (x, y, w, h) of each, scaled down to at most
// 512 pixels wide per side.
void writePair(const Words& before, const Words& after, int width, int cx, int cy, int cw, int ch,
               const std::string& name)
{
    const int step = std::max(1, (cw + 511) / 512);
    const int w = cw / step, h = ch / step, stride = 2 * w + 8;
    Words out(size_t(stride) * h, 0xff222222u);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t from = size_t(cy + y * step) * width + size_t(cx + x * step);
            out[size_t(y) * stride + x] = before[from];
            out[size_t(y) * stride + w + 8 + x] = after[from];
        }
    const std::string dir = testing_support::outputDir("modes/quality");
    testing_support::writePng(dir + "/" + name + ".png", reinterpret_cast<const uint8_t*>(out.data()), stride, h,
                              stride * 4);
}

// A zigzag over the rectangle (photo pixels) as view points, `legs` rows of it.
std::vector<std::pair<float, float>> zigzag(MirovaSystem* engine, float x0, float y0, float x1, float y1, int legs)
{
    std::vector<std::pair<float, float>> path;
    for (int i = 0; i <= legs; ++i) {
        const float y = y0 + (y1 - y0) * float(i) / float(legs);
        for (float x : {i % 2 ? x1 : x0, i % 2 ? x0 : x1}) {
            float vx, vy;
            engine->imageToView(x, y, vx, vy);
            path.push_back({vx, vy});
        }
    }
    return path;
}

// The skin of a forehead under a hat, at 512 x 512: grain and pores on a soft light
// fall-off, five wavy wrinkles across it and the hat's dark felt above a wavy edge.
const double kHatEdge = 140;
double hatEdgeAt(double x) { return kHatEdge + 6.0 * std::sin(x * 0.02); }

std::unique_ptr<RgbaImage> wrinkledForehead()
{
    const int side = 512;
    auto image = std::make_unique<RgbaImage>(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double light = 8.0 * std::cos((x - 256) * 0.006) - 0.03 * (y - 256);
            const double pore = grain(x / 3, y / 3, 5) > 0.93 ? -9.0 : 0.0;
            const double n = 7.0 * grain(x, y, 1) + pore + light;
            double wrinkle = 0;
            for (int k = 0; k < 5; ++k) {
                const double centre = 200 + 26 * k + 3.0 * std::sin(x * 0.03 + k);
                const double d = (y + 0.5 - centre) / 1.6;
                const double along = std::clamp((x - 90) / 30.0, 0.0, 1.0) * std::clamp((420 - x) / 30.0, 0.0, 1.0);
                wrinkle += 24.0 * std::exp(-0.5 * d * d) * along;
            }
            const double r = 214 + n - wrinkle, g = 160 + 0.9 * n - 1.15 * wrinkle, b = 134 + 0.8 * n - 1.1 * wrinkle;
            // The hat: dark felt with its own grain, a soft edge of about one and a half pixels.
            const double hat = std::clamp((hatEdgeAt(x) - (y + 0.5)) / 1.5 + 0.5, 0.0, 1.0);
            const double felt = 4.0 * grain(x, y, 9);
            image->at(x, y) = rgbWord(r * (1 - hat) + (46 + felt) * hat, g * (1 - hat) + (40 + felt) * hat,
                                      b * (1 - hat) + (44 + felt) * hat);
        }
    return image;
}

// A photo 4 times the size (resampled), or the photo itself.
std::unique_ptr<RgbaImage> atScale(const RgbaImage& photo, int scale)
{
    if (scale == 1) {
        auto copy = std::make_unique<RgbaImage>(photo.width(), photo.height());
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x) copy->at(x, y) = photo.at(x, y);
        return copy;
    }
    return std::unique_ptr<RgbaImage>(resampleImage(photo, photo.width() * scale, photo.height() * scale));
}

// The wrinkles' strength: the rows' mean luma over columns x0..x1, less its own moving
// average over +-`reach` rows, as a root mean square over rows y0..y1. Averaging along the
// wrinkles takes the grain out; what is left is the wrinkles (and the light's curve, which
// the moving average removes).
double wrinkleStrength(const Words& rgba, int width, int x0, int x1, int y0, int y1, int reach)
{
    std::vector<double> rows;
    for (int y = y0 - reach; y <= y1 + reach; ++y) {
        double sum = 0;
        for (int x = x0; x <= x1; ++x) sum += lumaOf(rgba[size_t(y) * width + x]);
        rows.push_back(sum / (x1 - x0 + 1));
    }
    double energy = 0;
    int n = 0;
    for (int i = reach; i < int(rows.size()) - reach; ++i) {
        double mean = 0;
        for (int k = -reach; k <= reach; ++k) mean += rows[size_t(i + k)];
        mean /= 2 * reach + 1;
        energy += (rows[size_t(i)] - mean) * (rows[size_t(i)] - mean);
        ++n;
    }
    return std::sqrt(energy / n);
}

// Fine texture: the root mean square of luma less its 3 x 3 mean, over a rectangle.
double fineTexture(const Words& rgba, int width, int x0, int y0, int x1, int y1)
{
    double energy = 0;
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            double mean = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) mean += lumaOf(rgba[size_t(y + j) * width + x + i]) / 9;
            const double d = lumaOf(rgba[size_t(y) * width + x]) - mean;
            energy += d * d;
            ++n;
        }
    return std::sqrt(energy / n);
}

// A photo 4 times the size brought back to the size it was made from, by the mean of each
// block of scale x scale pixels; the photo itself at scale 1.
Words shrunk(const Words& rgba, int width, int scale)
{
    if (scale == 1) return rgba;
    const int w = width / scale, h = int(rgba.size() / size_t(width)) / scale;
    Words out(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum[3] = {0, 0, 0};
            for (int j = 0; j < scale; ++j)
                for (int i = 0; i < scale; ++i)
                    for (int k = 0; k < 3; ++k)
                        sum[k] += byteOf(rgba[size_t(y * scale + j) * width + size_t(x * scale + i)], k);
            const double n = scale * scale;
            out[size_t(y) * w + x] = rgbWord(sum[0] / n, sum[1] / n, sum[2] / n);
        }
    return out;
}

// Blemishes and coarse texture: the root mean square of luma's 3 x 3 mean less its 11 x 11
// mean, over a rectangle.
double blemishBand(const Words& rgba, int width, int x0, int y0, int x1, int y1)
{
    auto boxMean = [&](int x, int y, int r) {
        double sum = 0;
        for (int j = -r; j <= r; ++j)
            for (int i = -r; i <= r; ++i) sum += lumaOf(rgba[size_t(y + j) * width + x + i]);
        return sum / ((2 * r + 1) * (2 * r + 1));
    };
    double energy = 0;
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double d = boxMean(x, y, 1) - boxMean(x, y, 5);
            energy += d * d;
            ++n;
        }
    return std::sqrt(energy / n);
}

// Prints the share of fine texture kept inside the rectangle and expects at least 90 %.
void expectFineTextureKept(const Words& before, const Words& after, int width, int x0, int y0, int x1, int y1)
{
    const double was = fineTexture(before, width, x0, y0, x1, y1), now = fineTexture(after, width, x0, y0, x1, y1);
    std::printf("; fine texture %.0f %% kept", 100 * now / was);
    EXPECT_GE(now, 0.9 * was);
}

struct ToneShift {
    double dE, dL;
};

ToneShift toneShift(const Words& before, const Words& after, int width, const std::function<bool(int, int)>& inside)
{
    const Lab was = meanLab(before, width, inside), now = meanLab(after, width, inside);
    return {deltaE(was, now), now.L - was.L};
}

} // namespace

class SkinToneQuality : public SkinToolTest {};

// ---- Smooth and Clean --------------------------------------------------------------

TEST_F(SkinToneQuality, SmoothAndCleanKeepTheForeheadsToneAtAnySize)
{
    // Thresholds (the same stroke, a zigzag over the forehead below the hat, at 512 and at
    // 4 times the size):
    // - tone: the skin's mean Lab moves by at most Delta E 1.2 and its L* by at most 1;
    // - under the hat: the skin 8 to 12 pixels (at 512) below the hat's edge keeps its mean
    //   L* within 1;
    // - wrinkles: Smooth lessens them by at least 15 % at either size, and by amounts that
    //   agree within 25 % of the larger (the blurs are a fraction of the photo, not a number
    //   of texels);
    // - texture: at 512 the fine texture (luma less its 3 x 3 mean) keeps at least 90 %.
    const std::unique_ptr<RgbaImage> forehead = wrinkledForehead();
    for (const char* mode : {"Smooth", "Clean"}) {
        double lessened[2] = {0, 0};
        for (int scale : {1, 4}) {
            SCOPED_TRACE(std::string(mode) + " at " + std::to_string(512 * scale));
            std::unique_ptr<RgbaImage> photo = atScale(*forehead, scale);
            ASSERT_TRUE(photo);
            ASSERT_TRUE(start(*photo));
            const int W = photo->width();
            const Words before = rendered();
            ASSERT_TRUE(tool()->setControlMode(mode));
            const float s = float(scale);
            // Three times over, as a retoucher works a forehead.
            for (int pass = 0; pass < 3; ++pass)
                Finger(engine).stroke(zigzag(engine, 150 * s, 180 * s, 362 * s, 320 * s, 6), 10);
            const Words after = rendered();
            writePair(before, after, W, 100 * scale, 100 * scale, 312 * scale, 260 * scale,
                      std::string(mode == std::string("Smooth") ? "smooth" : "clean") + "-forehead-" +
                          std::to_string(512 * scale));

            auto skin = [&](int x, int y) {
                return x >= 160 * scale && x < 352 * scale && y >= 160 * scale && y < 330 * scale &&
                       y > (hatEdgeAt(double(x) / scale) + 3) * scale;
            };
            auto underHat = [&](int x, int y) {
                const double below = double(y) / scale - hatEdgeAt(double(x) / scale);
                return x >= 160 * scale && x < 352 * scale && below >= 8 && below <= 12;
            };
            const ToneShift tone = toneShift(before, after, W, skin), hat = toneShift(before, after, W, underHat);
            const double wrinklesWas = wrinkleStrength(before, W, 170 * scale, 340 * scale, 190 * scale,
                                                       310 * scale, 10 * scale);
            const double wrinklesNow = wrinkleStrength(after, W, 170 * scale, 340 * scale, 190 * scale,
                                                       310 * scale, 10 * scale);
            lessened[scale == 1 ? 0 : 1] = 1.0 - wrinklesNow / wrinklesWas;
            std::printf("%s at %d: skin dE %.2f dL %.2f; under the hat dL %.2f; wrinkles %.2f -> %.2f (%.0f %% less)",
                        mode, W, tone.dE, tone.dL, hat.dL, wrinklesWas, wrinklesNow, 100 * (1 - wrinklesNow / wrinklesWas));
            EXPECT_LE(tone.dE, 1.2);
            EXPECT_LE(std::abs(tone.dL), 1.0);
            EXPECT_LE(std::abs(hat.dL), 1.0);
            if (scale == 1) expectFineTextureKept(before, after, W, 170, 170, 340, 320);
            std::printf("\n");
            TearDown();
        }
        if (mode == std::string("Smooth")) {
            EXPECT_GE(lessened[0], 0.15);
            EXPECT_GE(lessened[1], 0.15);
            EXPECT_LE(std::abs(lessened[0] - lessened[1]), 0.25 * std::max(lessened[0], lessened[1]));
        }
    }
}

TEST_F(SkinToneQuality, SmoothAndCleanKeepThePortraitsSkinTone)
{
    // Thresholds: on the portrait's face, zoomed in twice, a zigzag over each cheek and the
    // forehead changes the face's skin (light, warm, moderately saturated pixels of the
    // unedited photo) by at most Delta E 1.2 in the mean, its L* by at most 1; at 512 the
    // fine texture keeps at least 90 %. And the strokes still smooth: on the cheeks the
    // blemish band (3 x 3 less 11 x 11 means, measured at 512 after averaging the larger
    // photo down) falls by at least 10 % (Smooth 20 %).
    const std::unique_ptr<RgbaImage> portrait = loadPortrait(kSide, kSide);
    ASSERT_TRUE(portrait);
    for (const char* mode : {"Smooth", "Clean"}) {
        for (int scale : {1, 4}) {
            SCOPED_TRACE(std::string(mode) + " at " + std::to_string(512 * scale));
            std::unique_ptr<RgbaImage> photo = atScale(*portrait, scale);
            ASSERT_TRUE(photo);
            ASSERT_TRUE(start(*photo));
            const int W = photo->width();
            const Words before = rendered();
            const float s = float(scale);
            float px, py;
            engine->imageToView(225 * s, 110 * s, px, py);
            pinch(engine, px, py, 100 * s, 200 * s);
            frame(10);
            ASSERT_TRUE(tool()->setControlMode(mode));
            for (int pass = 0; pass < 3; ++pass) {
                Finger(engine).stroke(zigzag(engine, 180 * s, 112 * s, 205 * s, 140 * s, 4), 8);
                Finger(engine).stroke(zigzag(engine, 245 * s, 112 * s, 270 * s, 140 * s, 4), 8);
                Finger(engine).stroke(zigzag(engine, 195 * s, 55 * s, 260 * s, 78 * s, 3), 8);
            }
            const Words after = rendered();
            writePair(before, after, W, kFaceX * scale, kFaceY * scale, kFaceSide * scale, kFaceSide * scale,
                      std::string(mode == std::string("Smooth") ? "smooth" : "clean") + "-portrait-" +
                          std::to_string(512 * scale));
            auto face = [&](int x, int y) {
                return x >= 175 * scale && x < 275 * scale && y >= 50 * scale && y < 145 * scale &&
                       isSkin(before[size_t(y) * W + x]);
            };
            const ToneShift tone = toneShift(before, after, W, face);
            const Words small0 = shrunk(before, W, scale), small1 = shrunk(after, W, scale);
            const double blemishesWas = blemishBand(small0, kSide, 182, 114, 203, 138) +
                                        blemishBand(small0, kSide, 247, 114, 268, 138);
            const double blemishesNow = blemishBand(small1, kSide, 182, 114, 203, 138) +
                                        blemishBand(small1, kSide, 247, 114, 268, 138);
            std::printf("%s on the portrait at %d: skin dE %.2f dL %.2f; blemish band on the cheeks %.0f %% less", mode,
                        W, tone.dE, tone.dL, 100 * (1 - blemishesNow / blemishesWas));
            EXPECT_LE(blemishesNow, (mode == std::string("Smooth") ? 0.8 : 0.9) * blemishesWas);
            EXPECT_LE(tone.dE, 1.2);
            EXPECT_LE(std::abs(tone.dL), 1.0);
            if (scale == 1) expectFineTextureKept(before, after, W, 180, 112, 205, 140);
            std::printf("\n");
            TearDown();
        }
    }
}

// ---- The finished render after a Move ------------------------------------------------

TEST_F(SkinToneQuality, FinishedRenderSamplesAMovedPhotoSmoothlyAsTheScreenDoes)
{
    // Oracle: the screen, which samples the warped photo with linear filtering. With the
    // view the photo's size (one view pixel a photo pixel), the finished render after a Move
    // matches the screen's frame within 2 levels on 99.9 % of pixels and within 6 on all
    // (the two place the quad by different float arithmetic). And on a ramp of 3 levels a
    // pixel that the Move stretched, neighbouring pixels of a row repeat a value at most once
    // in 200 (the bands' own rounding); nearest sampling repeats one wherever two pixels fall
    // in one texel: stair steps, one pair in five here.
    const int side = 256;
    auto photo = std::make_unique<RgbaImage>(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Red: a ramp of 3 levels a pixel; green: a dark disc with a sharp rim; blue: soft.
            const double disc = std::clamp(40.5 - std::hypot(x + 0.5 - 170, y + 0.5 - 90), 0.0, 1.0);
            photo->at(x, y) = rgbWord(std::clamp(40.0 + 3.0 * (x - 60), 0.0, 255.0), 210 - 170 * disc,
                                      120 + 60 * std::sin(y * 0.05));
        }
    ASSERT_TRUE(start(*photo));
    const Words before = rendered();
    ASSERT_TRUE(tool()->setControlMode("Move"));
    Finger(engine).stroke({{120, 128}, {150, 136}}, 20);
    frame(150);   // the brush ring and the cursor fade out
    const Words after = rendered();
    const Words screen = toRgba(readTarget(view.get()));
    writePair(before, after, side, 0, 0, side, side, "warp-move-render");

    int off2 = 0, worst = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const uint32_t a = after[size_t(y) * side + x], s = screen[size_t(side - 1 - y) * side + x];
            int d = 0;
            for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(byteOf(a, k) - byteOf(s, k)));
            off2 += d > 2;
            worst = std::max(worst, d);
        }
    // Stair steps: along rows through the stretched middle, red repeats its neighbour's value.
    int repeats = 0, steps = 0;
    for (int y = 110; y < 150; ++y)
        for (int x = 60; x < 120; ++x) {
            const int a = byteOf(after[size_t(y) * side + x], 0), b = byteOf(after[size_t(y) * side + x + 1], 0);
            if (std::min(a, b) < 5 || std::max(a, b) > 250) continue;   // where the ramp is clipped
            repeats += a == b;
            ++steps;
        }
    std::printf("warp: %d pixels more than 2 levels from the screen, worst %d; ramp repeats %d of %d\n", off2, worst,
                repeats, steps);
    EXPECT_LE(off2, side * side / 1000);
    EXPECT_LE(worst, 6);
    EXPECT_GT(steps, 1000);
    EXPECT_LE(repeats, steps / 200);
}

// ---- Looks ---------------------------------------------------------------------------------

namespace {

// Textured patches side by side on a 256 x 256 photo: three skin tones (light, medium,
// deep) on the top half, a navy uniform with folds on the bottom half.
std::unique_ptr<RgbaImage> skinAndNavy()
{
    const int side = 256;
    auto image = std::make_unique<RgbaImage>(side, side);
    const double skins[3][3] = {{232, 190, 168}, {198, 146, 118}, {128, 86, 66}};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double n = 6.0 * grain(x, y, 3);
            if (y < side / 2) {
                const double* c = skins[std::min(x * 3 / side, 2)];
                const double light = 10.0 * std::sin(y * 0.05);
                image->at(x, y) = rgbWord(c[0] + n + light, c[1] + 0.9 * (n + light), c[2] + 0.8 * (n + light));
            } else {
                const double fold = 18.0 * std::sin(x * 0.09 + 0.5 * std::sin(y * 0.07));
                image->at(x, y) = rgbWord(28 + 0.5 * (n + fold), 36 + 0.6 * (n + fold), 78 + n + fold);
            }
        }
    return image;
}

} // namespace

TEST_F(SkinToneQuality, EveryLookMovesSkinByALikeAmountAndEmptiesNoChannel)
{
    // Thresholds: at full strength every colour look moves skin's mean colour by Delta E 3
    // to 12 (CIE76) and leaves its chroma below 1.5 times what it was: on the face of the
    // portrait, and on each of three skin tones. A black-and-white look takes skin's colour
    // by its nature (Delta E about its chroma, 18 to 29 here): its skin is grey (chroma
    // under 3) and its L* moves by at most 12. And no look empties a channel: at most 1 % of
    // a navy uniform's pixels, and of the portrait's, lose all of a channel they had (10
    // levels or more before, 0 after).
    const std::unique_ptr<RgbaImage> portrait = loadPortrait(kSide, kSide);
    ASSERT_TRUE(portrait);
    const std::unique_ptr<RgbaImage> patches = skinAndNavy();
    for (const RgbaImage* photo : {portrait.get(), patches.get()}) {
        const bool isPortrait = photo == portrait.get();
        ASSERT_TRUE(start(*photo));
        const int W = photo->width(), H = photo->height();
        const int count = int(engine->looks().size());
        ASSERT_GE(count, 9);
        std::unique_ptr<RgbaImage> plain(engine->renderLookThumbnail(0, W, H));
        ASSERT_TRUE(plain);
        Words before(size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) before[size_t(y) * W + x] = plain->at(x, y);
        for (int look = 1; look < count; ++look) {
            const std::string title = engine->looks()[size_t(look)].name;
            SCOPED_TRACE(title);
            std::unique_ptr<RgbaImage> graded(engine->renderLookThumbnail(look, W, H));
            ASSERT_TRUE(graded);
            Words after(size_t(W) * H);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) after[size_t(y) * W + x] = graded->at(x, y);
            std::string name = title;
            std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum((unsigned char)c); }, '_');
            std::transform(name.begin(), name.end(), name.begin(), [](char c) { return char(std::tolower(c)); });
            writePair(before, after, W, 0, 0, W, H,
                      std::string("looks-") + name + (isPortrait ? "-portrait" : "-skin-and-navy"));

            std::vector<std::pair<std::string, std::function<bool(int, int)>>> skins;
            if (isPortrait) {
                skins.push_back({"face", [&](int x, int y) {
                                     return x >= 175 && x < 275 && y >= 50 && y < 145 && isSkin(before[size_t(y) * W + x]);
                                 }});
            } else {
                for (int k = 0; k < 3; ++k)
                    skins.push_back({"skin " + std::to_string(k), [k, W](int x, int y) {
                                         return y < 128 && x * 3 / W == k;
                                     }});
            }
            for (const auto& [what, inside] : skins) {
                const Lab was = meanLab(before, W, inside), now = meanLab(after, W, inside);
                const double shift = deltaE(was, now);
                std::printf("look %-14s %-6s dE %.1f, chroma %.1f -> %.1f, dL %.1f\n", title.c_str(), what.c_str(),
                            shift, chroma(was), chroma(now), now.L - was.L);
                if (chroma(now) < 3.0) {   // black and white
                    EXPECT_LE(std::abs(now.L - was.L), 12.0) << what;
                    continue;
                }
                EXPECT_GE(shift, 3.0) << what;
                EXPECT_LE(shift, 12.0) << what;
                EXPECT_LE(chroma(now), 1.5 * chroma(was)) << what;
            }
            int had = 0, emptied = 0;
            for (int y = isPortrait ? 0 : H / 2; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const uint32_t p = before[size_t(y) * W + x], q = after[size_t(y) * W + x];
                    ++had;
                    bool lost = false;
                    for (int k = 0; k < 3; ++k) lost = lost || (byteOf(p, k) >= 10 && byteOf(q, k) == 0);
                    emptied += lost;
                }
            std::printf("look %-14s %s: %.1f %% lose a channel\n", title.c_str(), isPortrait ? "portrait" : "navy",
                        100.0 * emptied / had);
            EXPECT_LE(emptied, had / 100);
        }
        TearDown();
    }
}

// ---- Redness on skin that is not flushed ---------------------------------------------

namespace {

// Textured skin of a given colour on a 256 x 256 photo, with a soft light fall-off.
std::unique_ptr<RgbaImage> plainSkin(double r, double g, double b)
{
    const int side = 256;
    auto image = std::make_unique<RgbaImage>(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double n = 6.0 * grain(x, y, 11) + 8.0 * std::sin(x * 0.02 + 0.4) * std::cos(y * 0.015);
            image->at(x, y) = rgbWord(r + n, g + 0.85 * n, b + 0.8 * n);
        }
    return image;
}

// A zigzag over the square of half-side h around (x, y), photo pixels.
void scrubRedness(MirovaSystem* engine, float x, float y, float h)
{
    Finger(engine).stroke(zigzag(engine, x - h, y - h, x + h, y + h, 8), 8);
}

} // namespace

TEST_F(SkinToneQuality, RednessLeavesSkinThatIsNotFlushedAlone)
{
    // Thresholds: a Redness stroke over skin that is not flushed changes the mean colour of
    // its core (0.7 of the scrubbed square's half-side) by at most Delta E 2 (CIE76), on skin
    // of several hues (17 to 26 degrees, as faces are) and on the portrait's cheek in a
    // close-up; a flushed blotch on skin of 18 degrees still takes that skin's colour: its
    // core within Delta E 6 of the skin around it.
    struct Case {
        const char* name;
        double r, g, b;   // the skin (0: the portrait's face in a close-up)
        float x, y, h;    // the scrubbed square
        bool blotch;
    };
    const Case cases[] = {
        {"redness-unflushed-17deg", 214, 146, 121, 128, 128, 40, false},
        {"redness-unflushed-21deg", 206, 150, 118, 128, 128, 40, false},
        {"redness-unflushed-26deg", 224, 178, 140, 128, 128, 40, false},
        {"redness-unflushed-portrait", 0, 0, 0, 176, 300, 40, false},
        {"redness-flushed-18deg", 212, 148, 120, 128, 128, 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RgbaImage> photo;
        if (c.r == 0) {
            auto portrait = loadPortrait(kSide, kSide);
            ASSERT_TRUE(portrait);
            photo.reset(closeUp(*portrait, kFaceCrop));
        } else {
            photo = plainSkin(c.r, c.g, c.b);
        }
        const int W = photo->width();
        ASSERT_TRUE(start(*photo));
        const Words unflushed = rendered();
        if (c.blotch) {
            const float red[3] = {214, 92, 96};
            addBlotch(*photo, c.x, c.y, 36, red, 0.4f);
            TearDown();
            ASSERT_TRUE(start(*photo));
        }
        const Words before = rendered();
        ASSERT_TRUE(tool()->setControlMode("Redness"));
        scrubRedness(engine, c.x, c.y, c.h);
        const Words after = rendered();
        writePair(before, after, W, 0, 0, W, photo->height(), c.name);
        auto core = [&](int x, int y) {
            return std::abs(x + 0.5 - c.x) <= 0.7 * c.h && std::abs(y + 0.5 - c.y) <= 0.7 * c.h &&
                   (c.r != 0 || isSkin(before[size_t(y) * W + x]));
        };
        const Lab was = meanLab(before, W, core), now = meanLab(after, W, core);
        if (!c.blotch) {
            std::printf("%s: L %.1f a %.1f b %.1f -> L %.1f a %.1f b %.1f, dE %.2f\n", c.name, was.L, was.a, was.b, now.L,
                        now.a, now.b, deltaE(was, now));
            EXPECT_LE(deltaE(was, now), 2.0);
        } else {
            auto blotchCore = [&](int x, int y) { return std::hypot(x + 0.5 - c.x, y + 0.5 - c.y) <= 0.7 * 36; };
            auto ring = [&](int x, int y) {
                const double d = std::hypot(x + 0.5 - c.x, y + 0.5 - c.y);
                return d >= 40 && d <= 46;
            };
            const Lab skin = meanLab(unflushed, W, ring), blotch = meanLab(after, W, blotchCore),
                      flushed = meanLab(before, W, blotchCore);
            std::printf("%s: skin L %.1f a %.1f b %.1f; blotch L %.1f a %.1f b %.1f -> L %.1f a %.1f b %.1f; dE to the "
                        "skin %.1f (was %.1f)\n",
                        c.name, skin.L, skin.a, skin.b, flushed.L, flushed.a, flushed.b, blotch.L, blotch.a, blotch.b,
                        deltaE(blotch, skin), deltaE(flushed, skin));
            EXPECT_LE(deltaE(blotch, skin), 6.0);
        }
        TearDown();
    }
}
