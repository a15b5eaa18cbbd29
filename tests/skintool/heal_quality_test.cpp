// Spot heal as a retoucher judges it, with the brush circle about twice the spot's size:
// the spot goes and leaves skin like the skin around it with no seam at the circle's rim;
// a spot on an edge leaves the edge running on through the healed disc; and a healed spot
// stays healed when Smooth or Clean goes over it afterwards. Every case runs on a fixture
// of its own and on the portrait, at 512 pixels and at a 4x upscale, and writes its crops
// to build/test-output/modes/quality/heal-*.png.
#include "skintest.h"
#include "flaws.h"

#include "faceeditpipe.h"
#include "imagefile.h"
#include "skintool.h"
#include "testoutput.h"
#include "colour_oracle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace flaws;

namespace {

const float kSpotColour[3] = {92, 58, 44};   // a dark brown mole

uint32_t rgbWord(double r, double g, double b)
{
    auto byte = [](double v) { return uint32_t(std::clamp(int(std::lround(v)), 0, 255)); };
    return 0xff000000u | byte(b) << 16 | byte(g) << 8 | byte(r);
}

double lumaAt(const std::vector<uint32_t>& rgba, int width, int x, int y)
{
    const int height = int(rgba.size() / size_t(width));
    const uint32_t p = rgba[size_t(std::clamp(y, 0, height - 1)) * width + std::clamp(x, 0, width - 1)];
    return 0.299 * (p & 255) + 0.587 * ((p >> 8) & 255) + 0.114 * ((p >> 16) & 255);
}

// Skin at 512: a soft fall of light, pores of one to two pixels and a fine grain, as a
// cheek photographed at about a tenth of a millimetre a pixel.
std::unique_ptr<RgbaImage> poredSkin(int side)
{
    auto image = std::make_unique<RgbaImage>(side, side);
    uint32_t seed = 4242;
    auto random = [&] {
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 8) & 0xffff) / 65535.0;
    };
    std::vector<double> grain(size_t(side) * side);
    for (double& g : grain) g = (random() - 0.5) * 14.0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double light = 12.0 * std::sin(x * 0.013 + 0.4) * std::cos(y * 0.011 - 0.3);
            const double n = light + grain[size_t(y) * side + x];
            image->at(x, y) = rgbWord(204 + n, 150 + 0.9 * n, 124 + 0.8 * n);
        }
    for (int k = 0; k < side * side / 90; ++k) {
        const double px = 4 + random() * (side - 8), py = 4 + random() * (side - 8), pr = 0.6 + random() * 0.9;
        const float pore[3] = {168, 112, 92};
        addBlotch(*image, float(px), float(py), float(pr), pore, 0.45f);
    }
    return image;
}

// A straight shadow edge through (x0, y0), at `angle` degrees from the x axis: the side
// the normal (-sin, cos) points to darkens by `depth` levels over a soft transition of
// `soft` pixels.
void paintEdge(RgbaImage& image, double x0, double y0, double angle, double depth, double soft)
{
    const double a = angle * 3.14159265358979 / 180.0, nx = -std::sin(a), ny = std::cos(a);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double d = (x - x0) * nx + (y - y0) * ny;
            const double t = std::clamp(d / soft + 0.5, 0.0, 1.0);
            const double k = depth * t * t * (3 - 2 * t);
            uint32_t& p = image.at(x, y);
            p = rgbWord((p & 255) - k, ((p >> 8) & 255) - 1.1 * k, ((p >> 16) & 255) - 1.15 * k);
        }
}

// A curved shadow edge: the outline of a disc of radius `bend` whose lowest point is
// (x0, y0), as a chin's outline is; outside it darkens by `depth` over `soft` pixels.
void paintCurvedEdge(RgbaImage& image, double x0, double y0, double bend, double depth, double soft)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double d = std::hypot(x - x0, y - (y0 - bend)) - bend;
            const double t = std::clamp(d / soft + 0.5, 0.0, 1.0);
            const double k = depth * t * t * (3 - 2 * t);
            uint32_t& p = image.at(x, y);
            p = rgbWord((p & 255) - k, ((p >> 8) & 255) - 1.1 * k, ((p >> 16) & 255) - 1.15 * k);
        }
}

std::unique_ptr<RgbaImage> upscaled(const RgbaImage& image, int factor)
{
    return std::unique_ptr<RgbaImage>(resampleImage(image, image.width() * factor, image.height() * factor));
}

// Crops of side `side` around (cx, cy), shown `zoom` times with nearest pixels, side by side.
void writeCrops(const std::vector<const std::vector<uint32_t>*>& pictures, int width, double cx, double cy, int side,
                const std::string& name)
{
    const int zoom = std::max(1, 240 / side), cell = side * zoom, gap = 6;
    const int outW = int(pictures.size()) * (cell + gap) - gap;
    std::vector<uint32_t> out(size_t(outW) * cell, 0xff222222u);
    const int height = int(pictures[0]->size() / size_t(width));
    const int x0 = int(cx) - side / 2, y0 = int(cy) - side / 2;
    for (size_t k = 0; k < pictures.size(); ++k)
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < cell; ++x) {
                const int sx = std::clamp(x0 + x / zoom, 0, width - 1), sy = std::clamp(y0 + y / zoom, 0, height - 1);
                out[size_t(y) * outW + k * (cell + gap) + x] = (*pictures[k])[size_t(sy) * width + sx];
            }
    const std::string dir = testing_support::outputDir("modes/quality");
    testing_support::writePng(dir + "/" + name + ".png", reinterpret_cast<const uint8_t*>(out.data()), outW, cell,
                              outW * 4);
}

// Mean Lab inside the annulus r0 < d <= r1 around (cx, cy) (r0 < 0 for a disc).
Lab annulusLab(const std::vector<uint32_t>& rgba, int width, double cx, double cy, double r0, double r1)
{
    return meanLab(rgba, width, [&](int x, int y) {
        if (std::fabs(x - cx) > r1 + 1 || std::fabs(y - cy) > r1 + 1) return false;
        const double d = std::hypot(x - cx, y - cy);
        return d > r0 && d <= r1;
    });
}

// Mean squared luma gradient (central differences) inside the annulus r0 < d <= r1.
double gradientEnergy(const std::vector<uint32_t>& rgba, int width, double cx, double cy, double r0, double r1)
{
    double sum = 0;
    int n = 0;
    for (int y = int(cy - r1 - 1); y <= int(cy + r1 + 1); ++y)
        for (int x = int(cx - r1 - 1); x <= int(cx + r1 + 1); ++x) {
            const double d = std::hypot(x - cx, y - cy);
            if (d <= r0 || d > r1) continue;
            const double gx = (lumaAt(rgba, width, x + 1, y) - lumaAt(rgba, width, x - 1, y)) / 2;
            const double gy = (lumaAt(rgba, width, x, y + 1) - lumaAt(rgba, width, x, y - 1)) / 2;
            sum += gx * gx + gy * gy;
            ++n;
        }
    return n ? sum / n : 0.0;
}

// The spot's contrast against the skin ring around the brush circle (1.2R..1.6R): the
// largest Lab difference of the ring's mean and the mean of a disc or annulus half the
// spot's radius wide, out to 1.1R, so that a ring of the spot or of its halo counts too.
double spotContrast(const std::vector<uint32_t>& rgba, int width, double cx, double cy, double s, double R)
{
    const Lab skin = annulusLab(rgba, width, cx, cy, 1.2 * R, 1.6 * R);
    const double step = std::max(1.0, s / 2);
    double worst = deltaE(annulusLab(rgba, width, cx, cy, -1, step), skin);
    for (double r0 = step; r0 < 1.1 * R; r0 += step)
        worst = std::max(worst, deltaE(annulusLab(rgba, width, cx, cy, r0, std::min(r0 + step, 1.1 * R)), skin));
    return worst;
}

// A photo for a case: the fixture or the portrait at 512, upscaled `scale` times.
std::unique_ptr<RgbaImage> casePhoto(bool portrait, int scale,
                                     const std::function<void(RgbaImage&)>& prepare = nullptr)
{
    std::unique_ptr<RgbaImage> photo = portrait ? loadPortrait(kSide, kSide) : poredSkin(kSide);
    if (!photo) return nullptr;
    if (prepare) prepare(*photo);
    return scale > 1 ? upscaled(*photo, scale) : std::move(photo);
}

} // namespace

class HealQuality : public SkinToolTest {
protected:
    // A heal stroke whose brush circle has radius R (photo pixels) around (x, y). The
    // engine gives a stroke the brush radius in photo pixels, and the circle it draws around
    // the finger has half that radius (its diameter is the brush radius).
    void healWithCircle(float x, float y, float R)
    {
        ASSERT_TRUE(tool()->setControlMode("Spot heal"));
        tool()->onStroke(x, y, 2 * R);
        tool()->onStrokeEnd();
    }

    // Brushes a mode over the square of half-side h around (x, y) in `passes` zigzags, with
    // a brush of radius `radius` photo pixels.
    void brushOver(const char* mode, float x, float y, float h, float radius, int passes)
    {
        ASSERT_TRUE(tool()->setControlMode(mode));
        for (int p = 0; p < passes; ++p) {
            bool right = (p % 2) == 0;
            for (float v = y - h; v <= y + h + 0.01f; v += radius / 3) {
                for (float u = x - h; u <= x + h + 0.01f; u += radius / 4)
                    tool()->onStroke(right ? u : 2 * x - u, v, radius);
                right = !right;
            }
            tool()->onStrokeEnd();
        }
    }
};

// The spots: a mole of radius 10 on the fixture's skin and moles of radius 2.5 on the
// portrait's cheeks, both at 512 and at the 4x upscale (radius 40 and 10 there). The brush
// circle is twice the spot's radius.
struct SpotCase {
    const char* name;
    bool portrait;
    int scale;
    float x, y, s;   // the spot at 512
};
const SpotCase kSpots[] = {
    {"skin-512", false, 1, 256, 256, 10},
    {"skin-2048", false, 4, 256, 256, 10},
    {"left-cheek-512", true, 1, 202, 122, 2.5f},
    {"left-cheek-2048", true, 4, 202, 122, 2.5f},
    {"right-cheek-512", true, 1, 248, 132, 2.5f},
    {"right-cheek-2048", true, 4, 248, 132, 2.5f},
};

TEST_F(HealQuality, SpotHealHealsTheWholeBrushCircle)
{
    // Thresholds: the spot's contrast (see spotContrast: the spot, a ring of it or of its
    // halo against the skin ring around the circle) drops by at least 85 %; the whole disc
    // under the circle
    // is within ΔE 3 of that skin ring; the gradient energy of the circle's rim (0.75R..1.1R)
    // is at most 1.2 times the ring's (1.3R..1.8R), so no seam shows where the copy ends.
    for (const SpotCase& c : kSpots) {
        SCOPED_TRACE(c.name);
        const float k = float(c.scale), x = c.x * k + (k - 1) / 2, y = c.y * k + (k - 1) / 2, s = c.s * k, R = 2 * s;
        auto photo = casePhoto(c.portrait, c.scale);
        ASSERT_TRUE(photo);
        const int W = photo->width();
        ASSERT_TRUE(start(*photo));
        const auto unblemished = rendered();
        TearDown();
        addBlotch(*photo, x, y, s, kSpotColour, 1.0f);
        ASSERT_TRUE(start(*photo));
        const auto before = rendered();
        healWithCircle(x, y, R);
        const auto after = rendered();
        writeCrops({&before, &after}, W, x, y, int(5 * R), std::string("heal-2-circle-") + c.name);
        std::printf("%s without the spot: contrast %.1f, disc to skin ΔE %.2f, rim/ring gradient %.2f\n", c.name,
                    spotContrast(unblemished, W, x, y, s, R),
                    deltaE(annulusLab(unblemished, W, x, y, -1, R), annulusLab(unblemished, W, x, y, 1.2 * R, 1.6 * R)),
                    gradientEnergy(unblemished, W, x, y, 0.75 * R, 1.1 * R) /
                        gradientEnergy(unblemished, W, x, y, 1.3 * R, 1.8 * R));

        const double contrastBefore = spotContrast(before, W, x, y, s, R);
        const double contrastAfter = spotContrast(after, W, x, y, s, R);
        const double discToSkin =
            deltaE(annulusLab(after, W, x, y, -1, R), annulusLab(after, W, x, y, 1.2 * R, 1.6 * R));
        const double rim = gradientEnergy(after, W, x, y, 0.75 * R, 1.1 * R);
        const double ring = gradientEnergy(after, W, x, y, 1.3 * R, 1.8 * R);
        std::printf("%s: contrast %.1f -> %.1f (drop %.0f %%), disc to skin ΔE %.2f, rim/ring gradient %.2f\n", c.name,
                    contrastBefore, contrastAfter, 100 * (1 - contrastAfter / contrastBefore), discToSkin, rim / ring);
        EXPECT_LE(contrastAfter, 0.15 * contrastBefore);
        EXPECT_LE(discToSkin, 3.0);
        EXPECT_LE(rim, 1.2 * ring);
        TearDown();
    }
}

TEST_F(HealQuality, ACircleJustLargerThanTheSpotHealsItWhole)
{
    // The brush circle 1.3 and 1.5 times the spot's radius, as a careful retoucher sets it.
    // Threshold: the spot's contrast against the skin around it (see spotContrast) drops by
    // at least 85 %.
    for (const SpotCase& c : kSpots) {
        for (float circle : {1.3f, 1.5f}) {
            const std::string name = std::string(c.name) + (circle < 1.4f ? "-1.3" : "-1.5");
            SCOPED_TRACE(name);
            const float k = float(c.scale), x = c.x * k + (k - 1) / 2, y = c.y * k + (k - 1) / 2, s = c.s * k;
            const float R = circle * s;
            auto photo = casePhoto(c.portrait, c.scale);
            ASSERT_TRUE(photo);
            const int W = photo->width();
            addBlotch(*photo, x, y, s, kSpotColour, 1.0f);
            ASSERT_TRUE(start(*photo));
            const auto before = rendered();
            healWithCircle(x, y, R);
            const auto after = rendered();
            writeCrops({&before, &after}, W, x, y, int(8 * s), "heal-7-circle-" + name);
            // The skin ring and the spot's own rings as for a circle twice the spot's size.
            const double contrastBefore = spotContrast(before, W, x, y, s, 2 * s);
            const double contrastAfter = spotContrast(after, W, x, y, s, 2 * s);
            std::printf("%s: contrast %.1f -> %.1f (drop %.0f %%)\n", name.c_str(), contrastBefore, contrastAfter,
                        100 * (1 - contrastAfter / contrastBefore));
            EXPECT_LE(contrastAfter, 0.15 * contrastBefore);
            TearDown();
        }
    }
}

namespace {

// Where an edge crosses the profile along the normal (nx, ny) through (px, py): the point
// nearest (px, py) where the luma falls through the middle of the levels on either side
// (means over reach/2..reach), and the difference of those levels. The profile is averaged
// over +-`along` pixels along the edge against the skin's grain.
struct EdgeProfile {
    double position, contrast;
};
EdgeProfile edgeAcross(const std::vector<uint32_t>& rgba, int width, double px, double py, double nx, double ny,
                       int reach, int along)
{
    std::vector<double> profile;
    for (int t = -reach; t <= reach; ++t) {
        double sum = 0;
        for (int a = -along; a <= along; ++a) {
            const double x = px + t * nx - a * ny, y = py + t * ny + a * nx;
            const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
            const double fx = x - x0, fy = y - y0;
            sum += (1 - fy) * ((1 - fx) * lumaAt(rgba, width, x0, y0) + fx * lumaAt(rgba, width, x0 + 1, y0)) +
                   fy * ((1 - fx) * lumaAt(rgba, width, x0, y0 + 1) + fx * lumaAt(rgba, width, x0 + 1, y0 + 1));
        }
        profile.push_back(sum / (2 * along + 1));
    }
    double light = 0, dark = 0;
    int n = 0;
    for (int t = reach / 2; t <= reach; ++t, ++n) {
        light += profile[size_t(reach - t)];
        dark += profile[size_t(reach + t)];
    }
    light /= n;
    dark /= n;
    const double middle = (light + dark) / 2;
    double position = 0, nearest = 1e9;
    for (int i = 0; i + 1 < int(profile.size()); ++i) {
        const double a = profile[size_t(i)], b = profile[size_t(i + 1)];
        if (a < middle || b >= middle) continue;
        const double t = double(i - reach) + (a - middle) / (a - b);
        if (std::fabs(t) < nearest) {
            nearest = std::fabs(t);
            position = t;
        }
    }
    return {position, light - dark};
}

} // namespace

TEST_F(HealQuality, HealOnAnEdgeContinuesTheEdge)
{
    // A spot on a straight shadow edge across skin, on a curved one (the outline of a chin,
    // bending as much as the portrait's jaw does at the upscale) and on the portrait's jaw
    // line, where the chin meets the shadow under it, healed with a circle twice its size.
    // Oracle: the same photo without the spot. Thresholds: in either half of the healed disc
    // the edge lies within 1 pixel of where it lies without the spot (where it falls through
    // its middle level, on profiles one pixel apart across the edge's direction at the spot,
    // each averaged over 5 pixels along it at 512 against the grain; the median over the
    // half's profiles against the pores), and its contrast is within 20 % of the contrast
    // without the spot. And no lighter or darker patch: on either side of the edge, the
    // healed disc's mean is within ΔE 3 of the skin around the circle on that side (the ring
    // 1.2R..1.6R), both taken at the same distances from the edge (from 2 pixels at 512
    // beyond its middle to 0.8R), as the edge's shade changes with them.
    struct Case {
        const char* name;
        bool portrait;
        int scale;
        float x, y, s;     // the spot at 512
        double angle;      // the edge, degrees from the x axis
        double bend;       // a painted edge's radius of curvature at 512, 0 for a straight one
        bool paint;        // paint the edge (the fixtures) or use the photo's own
    };
    // The jaw's outline at the spot bends with a radius of about 22 pixels at 512 (printed
    // below, from the photo without the spot): the curved fixture bends as much. Under the
    // chin's tip, where the spot lies, the jaw's edge is sharper and its shadow deeper than
    // anywhere along the jaw beside it, so a copy from along the jaw must take on the edge's
    // contrast where it enters and leaves the circle.
    const Case cases[] = {
        {"edge-0-512", false, 1, 256, 256, 5, 0, 0, true},
        {"edge-35-512", false, 1, 256, 256, 5, 35, 0, true},
        {"edge-100-512", false, 1, 256, 256, 8, 100, 0, true},
        {"edge-35-2048", false, 4, 256, 256, 5, 35, 0, true},
        {"curve-512", false, 1, 256, 256, 4, 0, 22, true},
        {"curve-2048", false, 4, 256, 256, 4, 0, 22, true},
        {"jaw-512", true, 1, 225, 177, 2.5f, 0, 0, false},
        {"jaw-2048", true, 4, 225, 177, 2.5f, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float k = float(c.scale), x = c.x * k + (k - 1) / 2, y = c.y * k + (k - 1) / 2, s = c.s * k, R = 2 * s;
        // The fixture's edge is drawn at the photo's own size (an edge of a real photo is not
        // an enlarged staircase), over the skin at 512 or its upscale.
        auto clean = casePhoto(c.portrait, c.scale);
        ASSERT_TRUE(clean);
        if (c.paint && c.bend > 0) paintCurvedEdge(*clean, x, y, c.bend * k, 45, 3 * k);
        else if (c.paint) paintEdge(*clean, x, y, c.angle, 45, 3 * k);
        const int W = clean->width();
        ASSERT_TRUE(start(*clean));
        const auto oracle = rendered();
        TearDown();
        RgbaImage spotted;
        spotted.assign(*clean);
        addBlotch(spotted, x, y, s, kSpotColour, 1.0f);
        ASSERT_TRUE(start(spotted));
        const auto before = rendered();
        healWithCircle(x, y, R);
        const auto after = rendered();
        writeCrops({&oracle, &before, &after}, W, x, y, int(5 * R), std::string("heal-3-") + c.name);

        const double a = c.angle * 3.14159265358979 / 180.0, nx = -std::sin(a), ny = std::cos(a);
        const int reach = int(std::lround(4 * k)), along = 2 * c.scale;
        // The edge's shift in each half of the disc: the median over its profiles, so that a
        // pore lying on the edge in one picture and not in the other does not count as a shift.
        double contrastOracle = 0, contrastAfter = 0;
        std::vector<double> shifts[2];
        int n = 0;
        for (double t = -0.7 * R; t <= 0.7 * R; t += 1.0, ++n) {
            const double px = x + t * std::cos(a), py = y + t * std::sin(a);
            const EdgeProfile o = edgeAcross(oracle, W, px, py, nx, ny, reach, along);
            const EdgeProfile h = edgeAcross(after, W, px, py, nx, ny, reach, along);
            if (std::fabs(t) >= 1) shifts[t > 0].push_back(h.position - o.position);
            contrastOracle += o.contrast;
            contrastAfter += h.contrast;
        }
        double worstShift = 0;
        for (std::vector<double>& half : shifts) {
            std::nth_element(half.begin(), half.begin() + half.size() / 2, half.end());
            worstShift = std::max(worstShift, std::fabs(half[half.size() / 2]));
        }
        contrastOracle /= n;
        contrastAfter /= n;

        // Where the edge lies without the spot, out to the ring's end; and its bend there
        // (a parabola fitted to the positions over the circle, as a radius of curvature).
        std::vector<double> edgeAt;
        const int span = int(std::ceil(1.7 * R));
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, p0 = 0, p1 = 0, p2 = 0;
        for (int t = -span; t <= span; ++t) {
            const double px = x + t * std::cos(a), py = y + t * std::sin(a);
            edgeAt.push_back(edgeAcross(oracle, W, px, py, nx, ny, reach, along).position);
            if (std::abs(t) > R) continue;
            const double tt = double(t), p = edgeAt.back();
            s0 += 1, s1 += tt, s2 += tt * tt, s3 += tt * tt * tt, s4 += tt * tt * tt * tt;
            p0 += p, p1 += tt * p, p2 += tt * tt * p;
        }
        // Least squares of p = a0 + a1 t + a2 t^2; with symmetric t (s1 = s3 = 0) a2 separates.
        const double a2 = (p2 * s0 - p0 * s2) / (s4 * s0 - s2 * s2);
        // The same distances from the edge on either side, in the disc and in the ring.
        const double from = 2.0 * k, to = std::max(0.8 * R, from + 2 * k);
        auto side = [&](const std::vector<uint32_t>& picture, int sign, bool disc) {
            return meanLab(picture, W, [&](int px, int py) {
                const double u = px - x, v = py - y, d = std::hypot(u, v);
                if (disc ? d > R : (d <= 1.2 * R || d > 1.6 * R)) return false;
                const double along = u * std::cos(a) + v * std::sin(a), across = u * nx + v * ny;
                const int t = std::clamp(int(std::lround(along)), -span, span);
                const double beyond = sign * (across - edgeAt[size_t(t + span)]);
                return beyond >= from && beyond <= to;
            });
        };
        double patch = 0, patchOracle = 0;
        for (int sign : {-1, 1}) {
            patch = std::max(patch, deltaE(side(after, sign, true), side(after, sign, false)));
            patchOracle = std::max(patchOracle, deltaE(side(oracle, sign, true), side(oracle, sign, false)));
        }
        std::printf("%s: source (%.0f, %.0f), %.0f px away; edge moved at most %.2f px; contrast %.1f against %.1f; "
                    "disc to the skin on its side ΔE %.2f (%.2f without the spot); edge's bend radius %.0f px\n",
                    c.name, tool()->healSource[0], tool()->healSource[1],
                    std::hypot(tool()->healSource[0] - x, tool()->healSource[1] - y), worstShift, contrastAfter,
                    contrastOracle, patch, patchOracle, std::fabs(a2) > 1e-6 ? 1.0 / (2 * std::fabs(a2)) : 0.0);
        EXPECT_LE(worstShift, 1.0);
        EXPECT_NEAR(contrastAfter, contrastOracle, 0.2 * contrastOracle);
        EXPECT_LE(patch, 3.0);
        TearDown();
    }
}

namespace {

// A fold of the face (a smile line, a crease under the eye): a valley of light `depth`
// levels deep and `width` pixels wide (its Gaussian sigma) with a soft highlight on its
// outer side, running along an arc of radius `bend` that passes through (x0, y0) at
// `angle` degrees from the x axis. Drawn at the photo's own size.
struct Fold {
    double x0, y0, angle, bend, depth, width;
    // The arc's centre, on the inner side of the fold.
    double cx() const { return x0 + bend * -std::sin(angle * 3.14159265358979 / 180.0); }
    double cy() const { return y0 + bend * std::cos(angle * 3.14159265358979 / 180.0); }
    // Signed distance from the fold's line (positive outside the arc).
    double across(double x, double y) const { return std::hypot(x - cx(), y - cy()) - bend; }
    double shade(double x, double y) const
    {
        const double t = across(x, y);
        return -depth * std::exp(-t * t / (2 * width * width)) +
               0.3 * depth * std::exp(-(t - 2.5 * width) * (t - 2.5 * width) / (2 * 4 * width * width));
    }
};

void paintFold(RgbaImage& image, const Fold& f)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double k = f.shade(x + 0.5, y + 0.5);
            if (std::fabs(k) < 0.05) continue;
            uint32_t& p = image.at(x, y);
            p = rgbWord((p & 255) + k, ((p >> 8) & 255) + 1.1 * k, ((p >> 16) & 255) + 1.1 * k);
        }
}

// Mean CIE Lab by the independent oracle over the pixels for which inside(x, y) holds
// (within the square of half side `reach` around (cx, cy))
colour_oracle::Vec oracleLab(const std::vector<uint32_t>& rgba, int width, double cx, double cy, double reach,
                             const std::function<bool(int, int)>& inside)
{
    const int height = int(rgba.size() / size_t(width));
    colour_oracle::Vec sum{0, 0, 0};
    int n = 0;
    for (int y = std::max(int(cy - reach) - 1, 0); y <= std::min(int(cy + reach) + 1, height - 1); ++y)
        for (int x = std::max(int(cx - reach) - 1, 0); x <= std::min(int(cx + reach) + 1, width - 1); ++x) {
            if (!inside(x, y)) continue;
            const uint32_t p = rgba[size_t(y) * width + x];
            const auto lab = colour_oracle::labOfLinearSrgb(
                colour_oracle::linearOfSrgb(int(p & 255), int((p >> 8) & 255), int((p >> 16) & 255)));
            for (int k = 0; k < 3; ++k) sum[k] += lab[k];
            ++n;
        }
    for (double& v : sum) v /= std::max(n, 1);
    return sum;
}

double oracleDeltaE(const colour_oracle::Vec& p, const colour_oracle::Vec& q)
{
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

// The fold's depth through the disc of radius R around (x, y): on the arcs across the fold
// (one a pixel apart along it, within 0.8R of the spot), the mean luma of the skin 3 to 5
// widths to either side less the luma of the valley (within half a width of its line).
double foldDepth(const std::vector<uint32_t>& rgba, int width, const Fold& f, double x, double y, double R)
{
    const double a0 = std::atan2(y - f.cy(), x - f.cx());
    double skin = 0, valley = 0;
    int ns = 0, nv = 0;
    for (double along = -0.8 * R; along <= 0.8 * R; along += 1.0) {
        const double a = a0 + along / f.bend, ux = std::cos(a), uy = std::sin(a);
        for (double t = -5 * f.width; t <= 5 * f.width; t += 0.5) {
            const double px = f.cx() + (f.bend + t) * ux, py = f.cy() + (f.bend + t) * uy;
            const double l = lumaAt(rgba, width, int(std::floor(px)), int(std::floor(py)));
            if (std::fabs(t) <= 0.5 * f.width) valley += l, ++nv;
            else if (t <= -3 * f.width || t >= 3 * f.width) skin += l, ++ns;
        }
    }
    return skin / std::max(ns, 1) - valley / std::max(nv, 1);
}

// Where the fold's valley runs through the disc of radius R around (x, y): the profile of
// luma across the fold (bilinear, a quarter pixel apart) averaged over the arcs across it
// within 0.8R of the spot, and the middle of its darkness below the skin beside it (3 to 5
// widths out) within 2.5 widths of the fold's line, as a signed distance from the line.
double foldCourse(const std::vector<uint32_t>& rgba, int width, const Fold& f, double x, double y, double R)
{
    auto luma = [&](double px, double py) {
        const int i = int(std::floor(px - 0.5)), j = int(std::floor(py - 0.5));
        const double u = px - 0.5 - i, v = py - 0.5 - j;
        return (1 - u) * (1 - v) * lumaAt(rgba, width, i, j) + u * (1 - v) * lumaAt(rgba, width, i + 1, j) +
               (1 - u) * v * lumaAt(rgba, width, i, j + 1) + u * v * lumaAt(rgba, width, i + 1, j + 1);
    };
    const double a0 = std::atan2(y - f.cy(), x - f.cx()), step = 0.25;
    const int half = int(std::ceil(5 * f.width / step));
    std::vector<double> profile(size_t(2 * half + 1), 0.0);
    int arcs = 0;
    for (double along = -0.8 * R; along <= 0.8 * R; along += 1.0, ++arcs) {
        const double a = a0 + along / f.bend, ux = std::cos(a), uy = std::sin(a);
        for (int k = -half; k <= half; ++k)
            profile[size_t(k + half)] += luma(f.cx() + (f.bend + k * step) * ux, f.cy() + (f.bend + k * step) * uy);
    }
    double skin = 0, weight = 0, moment = 0;
    int ns = 0;
    for (int k = -half; k <= half; ++k)
        if (std::fabs(k * step) >= 3 * f.width) skin += profile[size_t(k + half)] / arcs, ++ns;
    skin /= std::max(ns, 1);
    for (int k = -half; k <= half; ++k) {
        if (std::fabs(k * step) > 2.5 * f.width) continue;
        const double dark = std::max(0.0, skin - profile[size_t(k + half)] / arcs);
        weight += dark;
        moment += dark * k * step;
    }
    return weight > 0 ? moment / weight : 0.0;
}

} // namespace

TEST_F(HealQuality, HealOnAFoldKeepsTheFold)
{
    // A spot on a fold of the face, healed with a circle twice its size (and once 1.5 times):
    // the fold runs on through the healed disc, on its course. Fixtures: a smile line on the
    // pored skin (an arc, 30 levels deep) at 512 and at the 4x upscale, and a fine crease (12
    // levels, narrower) at 512 (a pore's depth and two pixels wide) and at the upscale, each
    // drawn at the photo's size. Oracle: the same photo without the spot. Thresholds: the
    // fold's depth through the disc (see foldDepth) keeps at least 70 % of its depth without
    // the spot (the crease at 512, whose copy is turned to follow its bend and so resampled,
    // 50 %); the middle of its valley through the disc (see foldCourse) lies within half a
    // pixel of the 512 picture of where it lies without the spot; on either side of the fold
    // the disc's mean colour (CIE Lab by the independent oracle) is within ΔE 3 of the same
    // pixels without the spot, so no lighter or darker patch.
    struct Case {
        const char* name;
        bool portrait;
        int scale;
        float x, y, s, circle;   // the spot at 512 and the circle in spot radii
        Fold fold;               // at 512; depth 0: the photo's own
        double kept;             // the share of the fold's depth kept
    };
    const Case cases[] = {
        {"smile-line-512", false, 1, 256, 256, 5, 2.0f, {256, 256, 62, 90, 30, 1.6}, 0.7},
        {"smile-line-2048", false, 4, 256, 256, 5, 2.0f, {256, 256, 62, 90, 30, 1.6}, 0.7},
        {"smile-line-wide-512", false, 1, 256, 256, 4, 1.5f, {256, 256, 62, 90, 30, 1.6}, 0.7},
        {"crease-2048", false, 4, 256, 256, 4, 2.0f, {256, 256, -20, 140, 12, 0.9}, 0.7},
        {"crease-512", false, 1, 256, 256, 4, 2.0f, {256, 256, -20, 140, 12, 0.9}, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float k = float(c.scale), x = c.x * k + (k - 1) / 2, y = c.y * k + (k - 1) / 2, s = c.s * k;
        const float R = c.circle * s;
        Fold fold = c.fold;
        fold.x0 = x, fold.y0 = y, fold.bend *= k, fold.width *= k;
        auto clean = casePhoto(c.portrait, c.scale);
        ASSERT_TRUE(clean);
        paintFold(*clean, fold);
        const int W = clean->width();
        ASSERT_TRUE(start(*clean));
        const auto oracle = rendered();
        TearDown();
        RgbaImage spotted;
        spotted.assign(*clean);
        addBlotch(spotted, x, y, s, kSpotColour, 1.0f);
        ASSERT_TRUE(start(spotted));
        const auto before = rendered();
        healWithCircle(x, y, R);
        const auto after = rendered();
        writeCrops({&oracle, &before, &after}, W, x, y, int(5 * R), std::string("heal-5-") + c.name);

        const double depthOracle = foldDepth(oracle, W, fold, x, y, R), depthAfter = foldDepth(after, W, fold, x, y, R);
        double patch = 0;
        for (int sign : {-1, 1}) {
            auto half = [&](int px, int py) {
                return std::hypot(px + 0.5 - x, py + 0.5 - y) <= R && sign * fold.across(px + 0.5, py + 0.5) > 0;
            };
            patch = std::max(patch,
                             oracleDeltaE(oracleLab(after, W, x, y, R, half), oracleLab(oracle, W, x, y, R, half)));
        }
        const double course = foldCourse(after, W, fold, x, y, R) - foldCourse(oracle, W, fold, x, y, R);
        std::printf("%s: source (%.0f, %.0f); fold depth %.1f against %.1f without the spot (%.0f %%); "
                    "disc half to unspotted ΔE %.2f; the fold's course moved %.2f px\n",
                    c.name, tool()->healSource[0], tool()->healSource[1], depthAfter, depthOracle,
                    100 * depthAfter / depthOracle, patch, course);
        EXPECT_GE(depthAfter, c.kept * depthOracle);
        EXPECT_LE(std::fabs(course), 0.5 * k);
        EXPECT_LE(patch, 3.0);
        TearDown();
    }
}

namespace {

// Box means (half side `half`) of two pictures compared over the disc of radius R around
// (x, y): the mean and the 95th percentile of their ΔE (CIE Lab by the independent oracle).
// What a blurred look at the healed area shows: a lighter or darker patch, a fold broken.
std::pair<double, double> lowFrequencyDeltaE(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                                             int width, double x, double y, double R, int half)
{
    const int height = int(a.size() / size_t(width));
    auto boxLab = [&](const std::vector<uint32_t>& rgba, int px, int py) {
        colour_oracle::Vec sum{0, 0, 0};
        int n = 0;
        for (int j = std::max(py - half, 0); j <= std::min(py + half, height - 1); ++j)
            for (int i = std::max(px - half, 0); i <= std::min(px + half, width - 1); ++i, ++n) {
                const uint32_t p = rgba[size_t(j) * width + i];
                const auto lab = colour_oracle::labOfLinearSrgb(
                    colour_oracle::linearOfSrgb(int(p & 255), int((p >> 8) & 255), int((p >> 16) & 255)));
                for (int k = 0; k < 3; ++k) sum[k] += lab[k];
            }
        for (double& v : sum) v /= std::max(n, 1);
        return sum;
    };
    std::vector<double> differences;
    const int step = std::max(1, half / 2);
    for (int py = int(y - R); py <= int(y + R); py += step)
        for (int px = int(x - R); px <= int(x + R); px += step)
            if (std::hypot(px + 0.5 - x, py + 0.5 - y) <= R)
                differences.push_back(oracleDeltaE(boxLab(a, px, py), boxLab(b, px, py)));
    double mean = 0;
    for (double d : differences) mean += d / double(differences.size());
    std::sort(differences.begin(), differences.end());
    return {mean, differences[differences.size() * 95 / 100]};
}

} // namespace

TEST_F(HealQuality, ALargeCircleHealsTheBlemishOrNothing)
{
    // A click with the circle much larger than what it is meant to heal, as at fit or with
    // the brush set for a cheek. On the portrait's mole by its smile line (the every-mode
    // picture's, circles 6 and 24 times the mole) and on a spot on the fixture's smile line
    // (a circle 6 times the spot), at 512 and at the 4x upscale: the blemish goes and the
    // fold runs on. Oracle: the same photo without the spot. Thresholds: box means (half
    // side 2 pixels at 512) of the healed photo against the unspotted one over the circle
    // (no farther than 24 pixels at 512 from its middle):
    // mean ΔE at most 2 and 95th percentile at most 5 (no lighter patch, no broken fold);
    // on the fixture the fold keeps 70 % of its depth. Over an eye and its brow, the hair
    // over the forehead, and a cheek beside the nose and the mouth (no blemish in the
    // middle), the heal copies skin of the same kind or nothing: either the circle is left
    // exactly as it was, or its texture (mean squared luma gradient) is within half to twice
    // what it was.
    struct Case {
        const char* name;
        bool portrait;
        int scale;
        float x, y, R;   // at 512
        bool blemish;    // a spot in the middle (the mole, or a spot of radius R / 6)
    };
    const Case cases[] = {
        {"mole-512", true, 1, 197, 128, 15, true},
        {"mole-2048", true, 4, 197, 128, 15, true},
        {"mole-fit-512", true, 1, 197, 128, 60, true},
        {"fold-512", false, 1, 256, 256, 24, true},
        {"fold-2048", false, 4, 256, 256, 24, true},
        {"eye-512", true, 1, 204, 98, 51, false},
        {"eye-2048", true, 4, 204, 98, 51, false},
        {"brow-512", true, 1, 204, 88, 35, false},
        {"brow-2048", true, 4, 204, 88, 35, false},
        {"forehead-512", true, 1, 225, 62, 30, false},
        {"cheek-512", true, 1, 250, 125, 20, false},
        {"cheek-2048", true, 4, 250, 125, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float k = float(c.scale), x = c.x * k + (k - 1) / 2, y = c.y * k + (k - 1) / 2, R = c.R * k;
        const Fold fold{x, y, 62, 90 * k, 30, 1.6 * k};
        auto clean = casePhoto(c.portrait, c.scale);
        ASSERT_TRUE(clean);
        if (!c.portrait) paintFold(*clean, fold);
        const int W = clean->width();
        ASSERT_TRUE(start(*clean));
        const auto oracle = rendered();
        TearDown();
        RgbaImage spotted;
        spotted.assign(*clean);
        if (c.blemish && c.portrait) {
            // The mole, drawn at 512 and enlarged with the photo.
            auto small = casePhoto(true, 1, [](RgbaImage& p) { addMole(p); });
            ASSERT_TRUE(small);
            spotted.assign(c.scale > 1 ? *upscaled(*small, c.scale) : *small);
        } else if (c.blemish) {
            addBlotch(spotted, x, y, R / 6, kSpotColour, 1.0f);
        }
        ASSERT_TRUE(start(spotted));
        const auto before = rendered();
        healWithCircle(x, y, R);
        const auto after = rendered();
        writeCrops({&oracle, &before, &after}, W, x, y, int(3 * R), std::string("heal-6-") + c.name);
        if (c.blemish) {
            // (around the blemish: the circle at fit is much larger than any change)
            const float around = std::min(R, 24.0f * k);
            const auto [mean, p95] = lowFrequencyDeltaE(after, oracle, W, x, y, around, 2 * c.scale);
            const auto [meanBefore, p95Before] = lowFrequencyDeltaE(before, oracle, W, x, y, around, 2 * c.scale);
            std::printf("%s: source (%.0f, %.0f); against the unspotted photo ΔE mean %.2f, p95 %.2f "
                        "(before the heal %.2f, %.2f)",
                        c.name, tool()->healSource[0], tool()->healSource[1], mean, p95, meanBefore, p95Before);
            EXPECT_LE(mean, 2.0);
            EXPECT_LE(p95, 5.0);
            if (!c.portrait) {
                const double depth = foldDepth(after, W, fold, x, y, R / 3);
                const double depthOracle = foldDepth(oracle, W, fold, x, y, R / 3);
                std::printf("; fold depth %.0f %%", 100 * depth / depthOracle);
                EXPECT_GE(depth, 0.7 * depthOracle);
            }
            std::printf("\n");
        } else {
            bool unchanged = true;
            for (size_t n = 0; n < after.size() && unchanged; ++n)
                for (int b = 0; b < 24; b += 8)
                    unchanged = unchanged && std::abs(int((after[n] >> b) & 255) - int((before[n] >> b) & 255)) <= 1;
            const double texture = gradientEnergy(after, W, x, y, -1, R) / gradientEnergy(before, W, x, y, -1, R);
            std::printf("%s: %s; disc texture %.2f of before\n", c.name, unchanged ? "declined" : "healed", texture);
            EXPECT_TRUE(unchanged || (texture >= 0.5 && texture <= 2.0));
        }
        TearDown();
    }
}

namespace {

// The low band's trace of a spot: the largest difference of mean luma between two low
// bands (B, G, R, A words, `width` wide) over a disc and annuli around (cx, cy) (low-band
// texels), each `step` wide, out to `reach`.
double lowBandTrace(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width, double cx, double cy,
                    double step, double reach)
{
    const int height = int(a.size() / size_t(width));
    auto luma = [](uint32_t p) { return 0.114 * (p & 255) + 0.587 * ((p >> 8) & 255) + 0.299 * ((p >> 16) & 255); };
    double worst = 0;
    for (double r0 = -1; r0 < reach; r0 += (r0 < 0 ? 1 + step : step)) {
        const double r1 = r0 < 0 ? step : r0 + step;
        double sum = 0;
        int n = 0;
        for (int y = std::max(0, int(cy - r1 - 1)); y <= std::min(height - 1, int(cy + r1 + 1)); ++y)
            for (int x = std::max(0, int(cx - r1 - 1)); x <= std::min(width - 1, int(cx + r1 + 1)); ++x) {
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                if (d <= r0 || d > r1) continue;
                sum += luma(a[size_t(y) * width + x]) - luma(b[size_t(y) * width + x]);
                ++n;
            }
        if (n) worst = std::max(worst, std::fabs(sum / n));
    }
    return worst;
}

} // namespace

TEST_F(HealQuality, AHealLeavesNoTraceOfTheSpotInTheLowBand)
{
    // What Smooth and Clean bring back is what the low band still holds of the spot: they
    // blur it and take away the details that hid it. Oracle: the low band of the healed
    // picture opened as a new photo, which holds nothing of the spot. Threshold: the healed
    // low band's trace of the spot against it (see lowBandTrace, out to 2.5 times the
    // circle's radius) is at most 15 % of the unhealed low band's.
    for (const SpotCase& c : kSpots) {
        SCOPED_TRACE(c.name);
        const float k = float(c.scale), x = c.x * k + (k - 1) / 2, y = c.y * k + (k - 1) / 2, s = c.s * k;
        const float R = 2 * s;
        auto photo = casePhoto(c.portrait, c.scale);
        ASSERT_TRUE(photo);
        const int W = photo->width(), H = photo->height();
        addBlotch(*photo, x, y, s, kSpotColour, 1.0f);
        ASSERT_TRUE(start(*photo));
        const auto spotted = readTarget(engine->pipe()->ld);
        healWithCircle(x, y, R);
        const auto healedLow = readTarget(engine->pipe()->ld);
        const auto healed = rendered();
        TearDown();
        RgbaImage reopened(W, H);
        for (int j = 0; j < H; ++j)
            for (int i = 0; i < W; ++i) reopened.at(i, j) = healed[size_t(j) * W + i];
        ASSERT_TRUE(start(reopened));
        const auto fresh = readTarget(engine->pipe()->ld);
        const int lowW = engine->pipe()->ld->width();
        const double g = double(lowW) / W, lx = (x + 0.5) * g, ly = (y + 0.5) * g;
        const double step = std::max(1.0, s * g / 2), reach = 2.5 * R * g;
        const double before = lowBandTrace(spotted, fresh, lowW, lx, ly, step, reach);
        const double after = lowBandTrace(healedLow, fresh, lowW, lx, ly, step, reach);
        std::printf("%s: the low band's trace of the spot %.1f levels, after the heal %.1f (%.0f %%)\n", c.name, before,
                    after, 100 * after / before);
        EXPECT_LE(after, 0.15 * before);
        TearDown();
    }
}

TEST_F(HealQuality, AHealedSpotStaysHealedUnderSmoothAndClean)
{
    // Heal, then three passes of Smooth (or of Clean) over the spot and the skin around it.
    // Threshold: the spot's contrast against the skin around it (as in the circle test) after
    // the smoothing differs from its contrast right after the heal by at most 15 % of the
    // spot's contrast before the heal: the smoothing brings back no halo of the spot.
    for (const SpotCase& c : kSpots) {
        for (const char* mode : {"Smooth", "Clean"}) {
            SCOPED_TRACE(std::string(c.name) + " " + mode);
            const float k = float(c.scale), x = c.x * k + (k - 1) / 2, y = c.y * k + (k - 1) / 2, s = c.s * k;
            const float R = 2 * s;
            auto photo = casePhoto(c.portrait, c.scale);
            ASSERT_TRUE(photo);
            const int W = photo->width();
            addBlotch(*photo, x, y, s, kSpotColour, 1.0f);
            ASSERT_TRUE(start(*photo));
            const auto before = rendered();
            healWithCircle(x, y, R);
            const auto healed = rendered();
            brushOver(mode, x, y, 2 * R, std::max(2 * R, 12.0f * k), 3);
            const auto smoothed = rendered();
            writeCrops({&before, &healed, &smoothed}, W, x, y, int(5 * R),
                       std::string("heal-4-") + mode + "-" + c.name);

            const double cBefore = spotContrast(before, W, x, y, s, R);
            const double cHealed = spotContrast(healed, W, x, y, s, R);
            const double cSmoothed = spotContrast(smoothed, W, x, y, s, R);
            std::printf("%s %s: contrast %.1f, healed %.1f, after %s %.1f (%.0f %% of the spot's)\n", c.name, mode,
                        cBefore, cHealed, mode, cSmoothed, 100 * std::fabs(cSmoothed - cHealed) / cBefore);
            EXPECT_LE(std::fabs(cSmoothed - cHealed), 0.15 * cBefore);
            TearDown();
        }
    }
}
