// One stroke does as much to a face whatever the photo's size: Clarity, Smooth and Clean
// brushed the same way (the same stroke on the screen, so a brush and a path four times
// larger in a photo four times larger) on a face at 512 pixels and on its 4x upscale with
// grain, and Smooth on the fine lines of a forehead as on a cheek's wrinkles. The face is one
// of our own making: skin with pores, hair, brows, eyes, lips, fine lines across the forehead
// and wrinkles on the cheeks. Crops go to build/test-output/modes/quality/stroke-*.png.
#include "skintest.h"
#include "flaws.h"

#include "imagefile.h"
#include "skintool.h"
#include "testoutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

const int kSide = 512;

uint32_t rgbWord(double r, double g, double b)
{
    auto byte = [](double v) { return uint32_t(std::clamp(int(std::lround(v)), 0, 255)); };
    return 0xff000000u | byte(b) << 16 | byte(g) << 8 | byte(r);
}

struct Random {
    uint32_t seed;
    double operator()()
    {
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 8) & 0xffff) / 65535.0;
    }
};

// Where the face's fine lines and wrinkles lie (at 512), for the strokes and the measures.
struct Area {
    float x0, y0, x1, y1;
};
const Area kForehead{206, 146, 306, 172};
const Area kLeftCheek{150, 292, 214, 352};
const Area kRightCheek{298, 292, 362, 352};

// A face at 512: a warm, pored skin over an oval, darker hair above a hairline, brows, eyes,
// a nose's shade and full lips, with lines 9 pixels apart across the forehead (10 levels
// deep, a pixel wide) and wrinkles 7 pixels apart slanting down across each cheek.
std::unique_ptr<RgbaImage> madeFace()
{
    auto image = std::make_unique<RgbaImage>(kSide, kSide);
    Random random{777};
    auto line = [](double d, double width) { return std::exp(-d * d / (2 * width * width)); };
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const double u = (x - 256.0) / 165.0, v = (y - 280.0) / 215.0;
            const double inside = u * u + v * v;
            double r = 120, g = 138, b = 160;   // background
            if (inside < 1) {
                const double light = 10 * (1 - inside) - 6 * u;
                r = 214 + light, g = 164 + 0.9 * light, b = 138 + 0.8 * light;
                // Fine lines across the forehead, gently curved.
                if (y > 140 && y < 180 && std::fabs(x - 256.0) < 70) {
                    const double yy = y - 0.0012 * (x - 256.0) * (x - 256.0);
                    const double d = std::fmod(yy - 142.0 + 900, 10.0) - 5.0;
                    const double k = 12 * line(d, 1.6) * std::min(1.0, (70 - std::fabs(x - 256.0)) / 12);
                    r -= k, g -= 1.15 * k, b -= 1.1 * k;
                }
                // Wrinkles on the cheeks, slanting down and out.
                for (int side : {-1, 1}) {
                    const double cx = 256 + side * 74.0, cy = 322;
                    if (std::fabs(x - cx) > 40 || std::fabs(y - cy) > 38) continue;
                    const double along = side * (x - cx) * 0.6 + (y - cy) * 0.8;
                    const double d = std::fmod(along + 700, 10.0) - 5.0;
                    const double fade =
                        std::min(1.0, (40 - std::fabs(x - cx)) / 10) * std::min(1.0, (38 - std::fabs(y - cy)) / 10);
                    const double k = 12 * line(d, 1.6) * fade;
                    r -= k, g -= 1.15 * k, b -= 1.1 * k;
                }
                // Hair above the hairline, brows, eyes, the nose's shade, the lips.
                const double hairline = 136 + 0.004 * (x - 256.0) * (x - 256.0);
                if (y < hairline) {
                    const double strand = 14 * std::sin(x * 0.9 + y * 0.15);
                    r = 92 + strand, g = 64 + 0.8 * strand, b = 40 + 0.6 * strand;
                }
                for (int side : {-1, 1}) {
                    const double bx = x - (256 + side * 60.0), by = y - (186 + 0.01 * bx * bx);
                    if (std::fabs(bx) < 28 && std::fabs(by) < 4) r = 96, g = 70, b = 52;
                    const double ex = bx / 20, ey = (y - 216.0) / 8;
                    if (ex * ex + ey * ey < 1) {
                        const double iris = std::hypot(bx, y - 216.0);
                        r = iris < 7 ? 70 : 235, g = iris < 7 ? 52 : 232, b = iris < 7 ? 40 : 228;
                    }
                }
                const double nose = line(x - 256.0, 6) * line(y - 300.0, 22);
                r -= 18 * nose, g -= 18 * nose, b -= 16 * nose;
                const double lu = (x - 256.0) / 50, lv = (y - 392.0) / 16;
                if (lu * lu + lv * lv < 1) r = 182, g = 88, b = 92;
            }
            const double grain = (random() - 0.5) * 10;
            image->at(x, y) = rgbWord(r + grain, g + 0.9 * grain, b + 0.8 * grain);
        }
    for (int k = 0; k < kSide * kSide / 120; ++k) {
        const double px = 4 + random() * (kSide - 8), py = 4 + random() * (kSide - 8);
        const uint32_t p = image->at(int(px), int(py));
        if ((p & 255) < 180) continue;   // pores on skin only
        const float pore[3] = {float((p & 255) - 30), float(((p >> 8) & 255) - 28), float(((p >> 16) & 255) - 24)};
        flaws::addBlotch(*image, float(px), float(py), float(0.5 + random()), pore, 0.4f);
    }
    return image;
}

// The face enlarged `factor` times with a grain of its own size added, as a photo of more
// pixels shows.
std::unique_ptr<RgbaImage> enlargedWithGrain(const RgbaImage& image, int factor)
{
    std::unique_ptr<RgbaImage> out(resampleImage(image, image.width() * factor, image.height() * factor));
    Random random{99};
    for (int y = 0; y < out->height(); ++y)
        for (int x = 0; x < out->width(); ++x) {
            uint32_t& p = out->at(x, y);
            const double n = (random() - 0.5) * 8;
            p = rgbWord((p & 255) + n, ((p >> 8) & 255) + n, ((p >> 16) & 255) + n);
        }
    return out;
}

// A picture (R, G, B, A words) of side `side` brought to 512 by box means, as luma.
std::vector<double> lumaAt512(const std::vector<uint32_t>& rgba, int side)
{
    const int f = side / kSide;
    std::vector<double> out(size_t(kSide) * kSide, 0.0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const uint32_t p = rgba[size_t(y) * side + x];
            out[size_t(y / f) * kSide + size_t(x / f)] +=
                (0.299 * (p & 255) + 0.587 * ((p >> 8) & 255) + 0.114 * ((p >> 16) & 255)) / (f * f);
        }
    return out;
}

double boxMean(const std::vector<double>& luma, int x, int y, int half)
{
    double sum = 0;
    for (int j = -half; j <= half; ++j)
        for (int i = -half; i <= half; ++i)
            sum += luma[size_t(std::clamp(y + j, 0, kSide - 1)) * kSide + size_t(std::clamp(x + i, 0, kSide - 1))];
    return sum / double((2 * half + 1) * (2 * half + 1));
}

// The energy of a band of detail (box means of half sides `fine` and `coarse` apart, at 512)
// inside an area.
double bandEnergy(const std::vector<double>& luma, const Area& a, int fine, int coarse)
{
    double sum = 0;
    int n = 0;
    for (int y = int(a.y0) + 4; y < int(a.y1) - 4; ++y)
        for (int x = int(a.x0) + 4; x < int(a.x1) - 4; ++x, ++n) {
            const double d = boxMean(luma, x, y, fine) - boxMean(luma, x, y, coarse);
            sum += d * d;
        }
    return sum / n;
}

void writeCrop(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after, int side, const Area& a,
               const std::string& name)
{
    const int f = side / kSide;
    const int x0 = int(a.x0 - 12) * f, y0 = int(a.y0 - 12) * f;
    const int w = int(a.x1 - a.x0 + 24) * f, h = int(a.y1 - a.y0 + 24) * f;
    const int zoom = std::max(1, 3 / f), gap = 6, outW = 2 * w * zoom + gap;
    std::vector<uint32_t> out(size_t(outW) * h * zoom, 0xff222222u);
    for (int y = 0; y < h * zoom; ++y)
        for (int x = 0; x < w * zoom; ++x) {
            const size_t src = size_t(y0 + y / zoom) * side + size_t(x0 + x / zoom);
            out[size_t(y) * outW + x] = before[src];
            out[size_t(y) * outW + x + w * zoom + gap] = after[src];
        }
    const std::string dir = testing_support::outputDir("modes/quality");
    testing_support::writePng(dir + "/" + name + ".png", reinterpret_cast<const uint8_t*>(out.data()), outW, h * zoom,
                              outW * 4);
}

} // namespace

class StrokeScale : public SkinToolTest {
protected:
    // One stroke of a mode zigzagging over an area (at 512) with a brush of radius 18 at 512,
    // all scaled `factor` times.
    void strokeOver(const char* mode, const Area& a, int factor)
    {
        ASSERT_TRUE(tool()->setControlMode(mode));
        const float k = float(factor), radius = 18 * k;
        bool right = true;
        for (float v = a.y0; v <= a.y1 + 0.01f; v += 6) {
            for (float u = a.x0; u <= a.x1 + 0.01f; u += 4.5f)
                tool()->onStroke((right ? u : a.x0 + a.x1 - u) * k + (k - 1) / 2, v * k + (k - 1) / 2, radius);
            right = !right;
        }
        tool()->onStrokeEnd();
    }
};

TEST_F(StrokeScale, OneStrokeDoesAsMuchAtAnySizeAndOnEveryPartOfTheFace)
{
    // Measured on the pictures brought back to 512 by box means, so that both sizes are
    // judged at the face's own scale. Smooth and Clean: the share of the wrinkle band (box
    // means of half sides 1 and 6 pixels at 512) that one stroke removes. Clarity: how much
    // one stroke raises the fine band (half sides 0 and 2). Thresholds: each mode at 4x within
    // 25 % of the same mode at 512 (the smaller at least three quarters of the larger) on the
    // forehead and on either cheek; Smooth removes at least three quarters as much of the
    // forehead's lines as of the cheeks' wrinkles, at 512 and at 4x. Smooth and Clean take
    // away no more of the fine band (half sides 0 and 2) at 512 than at 4x, with a point of
    // the fine band's energy to spare: the texture stays.
    auto face = madeFace();
    const std::vector<Area> areas = {kForehead, kLeftCheek, kRightCheek};
    const char* areaNames[] = {"forehead", "left-cheek", "right-cheek"};
    struct Result {
        double at[2][3] = {};     // [512, 2048][area]
        double fine[2][3] = {};   // the fine band taken away by Smooth and Clean
    };
    for (const char* mode : {"Smooth", "Clean", "Clarity"}) {
        Result result;
        for (int size = 0; size < 2; ++size) {
            const int factor = size == 0 ? 1 : 4;
            std::unique_ptr<RgbaImage> photo = factor == 1 ? nullptr : enlargedWithGrain(*face, factor);
            const RgbaImage& used = photo ? *photo : *face;
            const int side = used.width();
            ASSERT_TRUE(start(used));
            const auto before = rendered();
            for (const Area& a : areas) strokeOver(mode, a, factor);
            const auto after = rendered();
            const auto lumaBefore = lumaAt512(before, side), lumaAfter = lumaAt512(after, side);
            const bool clarity = std::string(mode) == "Clarity";
            for (size_t n = 0; n < areas.size(); ++n) {
                const double eb = bandEnergy(lumaBefore, areas[n], clarity ? 0 : 1, clarity ? 2 : 6);
                const double ea = bandEnergy(lumaAfter, areas[n], clarity ? 0 : 1, clarity ? 2 : 6);
                result.at[size][n] = clarity ? std::sqrt(ea / eb) - 1 : 1 - std::sqrt(ea / eb);
                result.fine[size][n] = 1 - std::sqrt(bandEnergy(lumaAfter, areas[n], 0, 2) /
                                                     bandEnergy(lumaBefore, areas[n], 0, 2));
                writeCrop(before, after, side, areas[n],
                          std::string("stroke-") + mode + "-" + areaNames[n] + (factor == 1 ? "-512" : "-2048"));
            }
            TearDown();
        }
        const bool clarity = std::string(mode) == "Clarity";
        for (size_t n = 0; n < areas.size(); ++n) {
            std::printf("%s on the %s: %s %.0f %% at 512, %.0f %% at 4x", mode, areaNames[n],
                        clarity ? "fine band raised" : "wrinkle band removed", 100 * result.at[0][n],
                        100 * result.at[1][n]);
            if (!clarity)
                std::printf(" (fine band removed %.1f %% at 512, %.1f %% at 4x)", 100 * result.fine[0][n],
                            100 * result.fine[1][n]);
            std::printf("\n");
        }
        for (size_t n = 0; n < areas.size(); ++n) {
            SCOPED_TRACE(std::string(mode) + " " + areaNames[n]);
            const double smaller = std::min(result.at[0][n], result.at[1][n]);
            EXPECT_GT(smaller, 0.0);
            EXPECT_GE(smaller, 0.75 * std::max(result.at[0][n], result.at[1][n]));
            if (!clarity) EXPECT_LE(result.fine[0][n], result.fine[1][n] + 0.01);
        }
        if (std::string(mode) == "Smooth")
            for (int size = 0; size < 2; ++size)
                EXPECT_GE(result.at[size][0], 0.75 * std::min(result.at[size][1], result.at[size][2]))
                    << "size " << size;
    }
}
