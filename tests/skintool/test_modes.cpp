// One scripted stroke or tap per control mode on the face of the portrait, given through
// the touch controller as a finger would, each on a fresh engine. Writes the final render
// as build/test-output/modes/<mode name>.png (the untouched photo as original.png) and a
// three-times enlarged crop of the face beside the unedited one as modes/face/<mode name>.png.
// Each mode must do what its name says where it was stroked (lighter, darker, more or less
// saturated, smoother, moved ...) and change nothing beyond its reach.
#include "skintest.h"
#include "flaws.h"

#include "drawablemask.h"
#include "faceeditpipe.h"
#include "imagefile.h"
#include "skintool.h"
#include "testoutput.h"
#include "touchscript.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace flaws;

using touchscript::Path;

class ModeScript {
public:
    // Scripts name points of the portrait as a whole, whatever the crop.
    ModeScript(MirovaSystem* engine, Crop crop) : engine_(engine), finger_(engine), crop_(crop) {}

    // A stroke through photo points.
    void stroke(const Path& photoPoints, int steps = 10)
    {
        Path view;
        for (const auto& p : photoPoints) view.push_back(toView(p));
        finger_.stroke(view, steps);
    }
    void tap(float x, float y)
    {
        const auto v = toView({x, y});
        finger_.tap(v.first, v.second);
    }
    // A zigzag covering the rectangle (photo pixels), rows `gap` apart.
    void scrub(float x0, float y0, float x1, float y1, float gap) { stroke(touchscript::scrub(x0, y0, x1, y1, gap), 8); }
    std::pair<float, float> toView(std::pair<float, float> p)
    {
        p = toPhoto(p);
        touched.push_back(p);
        return touchscript::toView(engine_, p);
    }

    // A point of the portrait in the photo the engine has (the crop scaled up).
    std::pair<float, float> toPhoto(std::pair<float, float> p) const
    {
        if (!crop_.any()) return p;
        const float k = float(kSide) / float(crop_.side);
        return {(p.first - crop_.x) * k, (p.second - crop_.y) * k};
    }

    // Every point the finger touched, in photo pixels.
    std::vector<std::pair<float, float>> touched;

private:
    MirovaSystem* engine_;
    Finger finger_;
    Crop crop_;
};

// What the photo is given first, so that a mode has something to mend: the portrait's
// skin is clear and its teeth are already white.
enum class Flaw { None, Mole, YellowTeeth, RedBlotches };

struct ModeCase {
    const char* name;
    std::function<void(MirovaSystem*, ModeScript&)> run;
    Flaw flaw = Flaw::None;
    // Least mean change of the face's bytes.
    double minChange = 0.1;
    // A close-up rather than the whole portrait: the colour stage works on the photo's low
    // band, so teeth and skin blotches must be large in the frame to reach it, as they are
    // in a close-up; the portrait's own are small.
    Crop crop{};
};

// What a mode does where it is stroked, in the words of its name. Thresholds: lighter or
// darker by more than 1 L*, chroma up or down by more than 1, redness (a*) or yellow (b*)
// down by more than 2; smoother is 5 % less structure in the middle band, sharper 10 % more
// in the finest; toward its colour is 1 Delta E nearer the mode's colour; moved is some
// shift of the unedited photo matching at least 20 % better than none; larger is 5 % more
// of the eye's dark pixels; as unedited is within half a level. Beyond its reach no 16 x 16
// block changes by half a level on average.
enum class Effect { Lighter, Darker, MoreSaturated, LessSaturated, Smoother, Sharper, LessRed, LessYellow, Redder,
                    TowardItsColour, Moved, Larger, AsUnedited };

struct Expectation {
    Effect effect;
    float x0, y0, x1, y1;   // where to look, in the portrait's pixels
    // How far the mode reaches beyond the touched points, in brush radii: nothing changes
    // farther away.
    float reach;
};

std::map<std::string, Expectation> expectations()
{
    return {
        {"Clean", {Effect::Smoother, 190, 114, 210, 134, 2.0f}},
        {"Smooth", {Effect::Smoother, 190, 114, 210, 134, 2.0f}},
        {"Clarity", {Effect::Sharper, 180, 25, 270, 50, 2.0f}},
        {"Spot heal", {Effect::Lighter, 195, 126, 199, 130, 1.5f}},
        {"Clone", {Effect::Moved, 197, 87, 209, 99, 1.5f}},
        {"Soft clone", {Effect::Moved, 197, 87, 209, 99, 1.5f}},
        {"Teeth", {Effect::LessYellow, 212, 141, 236, 150, 2.0f}},
        {"Redness", {Effect::LessRed, 193, 121, 203, 131, 2.0f}},
        {"Defocus", {Effect::Smoother, 170, 25, 285, 55, 2.5f}},
        {"Lighten", {Effect::Lighter, 199, 109, 211, 115, 2.0f}},
        {"Darken", {Effect::Darker, 184, 112, 190, 140, 2.0f}},
        {"Color", {Effect::TowardItsColour, 170, 30, 280, 55, 2.0f}},
        {"Saturate", {Effect::MoreSaturated, 195, 80, 255, 160, 2.0f}},
        {"Decolor", {Effect::LessSaturated, 195, 80, 255, 160, 2.0f}},
        {"Lip color", {Effect::TowardItsColour, 214, 138, 234, 144, 2.0f}},
        {"Eye shadow", {Effect::TowardItsColour, 197, 91, 211, 96, 2.0f}},
        {"Skin tone", {Effect::TowardItsColour, 200, 85, 250, 155, 2.0f}},
        {"Glitter", {Effect::TowardItsColour, 197, 91, 211, 96, 2.0f}},
        {"Move", {Effect::Moved, 210, 165, 238, 185, 5.5f}},
        {"Spot move", {Effect::Moved, 216, 112, 232, 128, 2.5f}},
        {"Resize", {Effect::Larger, 190, 88, 220, 114, 3.5f}},
        {"Restore", {Effect::AsUnedited, 210, 165, 238, 185, 5.5f}},
    };
}

RgbaImage* withFlaw(const RgbaImage& photo, Flaw flaw)
{
    auto* image = new RgbaImage();
    image->assign(photo);
    switch (flaw) {
    case Flaw::Mole: addMole(*image); break;
    case Flaw::YellowTeeth: yellowTeeth(*image); break;
    case Flaw::RedBlotches: redBlotches(*image); break;
    case Flaw::None: break;
    }
    return image;
}

std::vector<ModeCase> modeCases()
{
    return {
        {"Clean", [](MirovaSystem*, ModeScript& s) {
             s.scrub(188, 112, 212, 136, 6);
             s.scrub(238, 112, 262, 136, 6);
             s.scrub(205, 66, 248, 84, 6);
         }},
        {"Smooth", [](MirovaSystem*, ModeScript& s) {
             s.scrub(188, 112, 212, 136, 6);
             s.scrub(238, 112, 262, 136, 6);
             s.scrub(205, 66, 248, 84, 6);
         }},
        {"Clarity", [](MirovaSystem*, ModeScript& s) {
             s.stroke({{196, 102}, {212, 102}});
             s.stroke({{238, 104}, {255, 104}});
             s.scrub(175, 20, 275, 55, 8);
         }},
        {"Spot heal", [](MirovaSystem*, ModeScript& s) { s.tap(197, 128); }, Flaw::Mole},
        {"Clone", [](MirovaSystem*, ModeScript& s) { s.stroke({{203, 93}, {205, 75}, {206, 74}}, 12); }},
        {"Soft clone", [](MirovaSystem*, ModeScript& s) { s.stroke({{203, 93}, {205, 75}, {206, 74}}, 12); }},
        {"Teeth", [](MirovaSystem*, ModeScript& s) {
             s.stroke({{208, 145}, {240, 145}, {208, 146}, {240, 146}}, 12);
         }, Flaw::YellowTeeth, 0.1, kMouthCrop},
        {"Redness", [](MirovaSystem*, ModeScript& s) {
             s.scrub(186, 110, 214, 140, 6);
             s.scrub(236, 110, 266, 140, 6);
             s.scrub(215, 100, 235, 130, 6);
         }, Flaw::RedBlotches, 0.1, kFaceCrop},
        {"Defocus", [](MirovaSystem*, ModeScript& s) { s.scrub(165, 20, 290, 60, 8); }},
        {"Lighten", [](MirovaSystem*, ModeScript& s) {
             s.stroke({{196, 112}, {214, 112}});
             s.stroke({{238, 113}, {256, 113}});
             s.scrub(200, 70, 250, 90, 8);
         }},
        {"Darken", [](MirovaSystem*, ModeScript& s) {
             s.stroke({{186, 100}, {188, 150}, {205, 175}});
             s.stroke({{266, 100}, {262, 150}, {245, 175}});
         }},
        {"Color", [](MirovaSystem* e, ModeScript& s) {
             // The ring opened with the mode: choose a deep red swatch, then tint the hair.
             Finger ring(e, 4);
             const float size = e->colorRing().size[0];
             ring.tap(e->viewWidth() * 0.95f, e->viewHeight() / 2.0f - size * 0.5f + 2.0f); // hue 0
             ring.tap(e->viewWidth() / 2.0f + size * 0.42f, e->viewHeight() / 2.0f);
             s.scrub(165, 25, 285, 60, 8);
             s.stroke({{165, 65}, {175, 110}});
             s.stroke({{283, 65}, {275, 110}});
         }},
        {"Saturate", [](MirovaSystem*, ModeScript& s) { s.scrub(185, 70, 265, 170, 8); }},
        {"Decolor", [](MirovaSystem*, ModeScript& s) { s.scrub(185, 70, 265, 170, 8); }},
        {"Lip color", [](MirovaSystem* e, ModeScript& s) {
             tapSwatch(e, 8); // classic red
             s.stroke({{210, 141}, {224, 139}, {238, 141}}, 12);
             s.stroke({{212, 152}, {224, 154}, {237, 152}}, 12);
         }},
        {"Eye shadow", [](MirovaSystem* e, ModeScript& s) {
             tapSwatch(e, 8); // mauve
             s.stroke({{194, 96}, {204, 93}, {214, 96}}, 12);
             s.stroke({{236, 97}, {246, 94}, {257, 97}}, 12);
         }},
        {"Skin tone", [](MirovaSystem* e, ModeScript& s) {
             tapSwatch(e, 4); // light medium
             s.scrub(190, 75, 260, 165, 8);
         }},
        {"Glitter", [](MirovaSystem* e, ModeScript& s) {
             tapSwatch(e, 2); // champagne
             s.stroke({{194, 96}, {204, 93}, {214, 96}}, 12);
             s.stroke({{236, 97}, {246, 94}, {257, 97}}, 12);
         }},
        {"Move", [](MirovaSystem*, ModeScript& s) { s.stroke({{224, 172}, {224, 180}, {224, 186}}, 12); }},
        {"Spot move", [](MirovaSystem*, ModeScript& s) { s.stroke({{224, 131}, {224, 112}, {224, 100}}, 12); }},
        {"Resize", [](MirovaSystem*, ModeScript& s) {
             // Each eye grows as the finger travels up about one brush radius.
             s.stroke({{204, 101}, {204, 85}, {204, 70}}, 12);
             s.stroke({{246, 103}, {246, 87}, {246, 72}}, 12);
         }},
        {"Restore", [](MirovaSystem* e, ModeScript& s) {
             e->skinTool()->setControlMode("Move");
             s.stroke({{224, 172}, {224, 180}, {224, 186}}, 12);
             e->skinTool()->setControlMode("Restore");
             s.scrub(205, 160, 245, 190, 8);
         }},
    };
}

double lumaAt(const std::vector<uint32_t>& rgba, int x, int y)
{
    const uint32_t p = rgba[size_t(std::clamp(y, 0, kSide - 1)) * kSide + size_t(std::clamp(x, 0, kSide - 1))];
    return 0.299 * (p & 255) + 0.587 * ((p >> 8) & 255) + 0.114 * ((p >> 16) & 255);
}

double boxMean(const std::vector<uint32_t>& rgba, int x, int y, int half)
{
    double sum = 0;
    for (int j = -half; j <= half; ++j)
        for (int i = -half; i <= half; ++i) sum += lumaAt(rgba, x + i, y + j);
    return sum / double((2 * half + 1) * (2 * half + 1));
}

// How much structure a rectangle holds at one scale: the mean absolute difference between
// box means of luma of half-sides `fine` (0 is the pixel itself) and `coarse`.
double structure(const std::vector<uint32_t>& rgba, int x0, int y0, int x1, int y1, int fine, int coarse)
{
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            sum += std::abs(boxMean(rgba, x, y, fine) - boxMean(rgba, x, y, coarse));
            ++n;
        }
    return n ? sum / n : 0;
}

// Mean absolute byte difference between after's rectangle and before's shifted by (dx, dy).
double shiftedDifference(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after, int x0, int y0,
                         int x1, int y1, int dx, int dy)
{
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const int sx = std::clamp(x + dx, 0, kSide - 1), sy = std::clamp(y + dy, 0, kSide - 1);
            for (int k = 0; k < 3; ++k)
                sum += std::abs(byteOf(after[size_t(y) * kSide + x], k) - byteOf(before[size_t(sy) * kSide + sx], k));
            ++n;
        }
    return sum / (3.0 * n);
}

// The largest mean absolute change of any 16 x 16 block lying wholly farther than margin
// from the touched points' bounding box; -1 when no block does.
double farthestChange(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after,
                      const std::vector<std::pair<float, float>>& touched, float margin)
{
    float bx0 = 1e9f, by0 = 1e9f, bx1 = -1e9f, by1 = -1e9f;
    for (const auto& p : touched) {
        bx0 = std::min(bx0, p.first);
        by0 = std::min(by0, p.second);
        bx1 = std::max(bx1, p.first);
        by1 = std::max(by1, p.second);
    }
    double worst = -1;
    for (int y = 0; y + 16 <= kSide; y += 16)
        for (int x = 0; x + 16 <= kSide; x += 16) {
            const float gapX = std::max({bx0 - float(x + 16), float(x) - bx1, 0.0f});
            const float gapY = std::max({by0 - float(y + 16), float(y) - by1, 0.0f});
            if (std::hypot(gapX, gapY) <= margin) continue;
            worst = std::max(worst, shiftedDifference(before, after, x, y, x + 16, y + 16, 0, 0));
        }
    return worst;
}

void writeFacePair(const std::vector<uint32_t>& original, const std::vector<uint32_t>& edited, const std::string& name,
                   bool closeUp)
{
    const int scale = 3, w = kFaceSide * scale * 2 + 8, h = kFaceSide * scale;
    std::vector<uint32_t> out(size_t(w) * h, 0xff222222u);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < kFaceSide * scale; ++x) {
            const size_t src = closeUp ? size_t(y * kSide / h) * kSide + size_t(x * kSide / h)
                                       : size_t(kFaceY + y / scale) * kSide + size_t(kFaceX + x / scale);
            out[size_t(y) * w + x] = original[src];
            out[size_t(y) * w + x + kFaceSide * scale + 8] = edited[src];
        }
    const std::string dir = testing_support::outputDir("modes/face");
    testing_support::writePng(dir + "/" + name + ".png", reinterpret_cast<const uint8_t*>(out.data()), w, h, w * 4);
}

} // namespace

TEST_F(SkinToolTest, EveryModeOnTheFaceOfThePortrait)
{
    auto photo = loadPortrait(kSide, kSide);
    ASSERT_TRUE(photo);
    std::vector<uint32_t> original;
    std::map<std::string, bool> covered;
    const std::map<std::string, Expectation> allExpected = expectations();
    for (const ModeCase& c : modeCases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RgbaImage> flawed(withFlaw(*photo, c.flaw));
        if (c.crop.any()) flawed.reset(closeUp(*flawed, c.crop));
        ASSERT_TRUE(start(*flawed));
        std::unique_ptr<Fbo> untouched(engine->renderFinal(0, 0));
        const auto before = toRgba(readTarget(untouched.get()));
        if (original.empty() && c.flaw == Flaw::None) {
            original = before;
            const std::string dir = testing_support::outputDir("modes");
            testing_support::writePng(dir + "/original.png", reinterpret_cast<const uint8_t*>(original.data()), kSide,
                                      kSide, kSide * 4);
        }
        // Zoom on the face with two fingers, as a user would.
        if (!c.crop.any()) pinch(engine, 225, 118, 100, 215); // about three times
        frame(10);
        SkinTool* t = tool();
        ASSERT_TRUE(t->setControlMode(c.name));
        frame(10); // the ring or the swatch column appears
        const char* maskNames[] = {"ld", "hd2", "clarity", "glitter", "col_brightness", "col_saturation",
                                   "col_lut_colorfix", "col_lut_whiten"};
        std::vector<std::vector<uint32_t>> masksBefore;
        for (const char* m : maskNames) masksBefore.push_back(readTarget(engine->pipe()->getEditMask(m)->target));
        ModeScript script(engine, c.crop);
        c.run(engine, script);
        untouched.reset();
        frame(10);
        // How far each edit mask moved (largest byte change), to see what a mode paints.
        std::string moved;
        for (size_t k = 0; k < masksBefore.size(); ++k) {
            const auto now = readTarget(engine->pipe()->getEditMask(maskNames[k])->target);
            int most = 0;
            for (size_t i = 0; i < now.size(); ++i)
                most = std::max(most, std::abs(byteOf(now[i], 0) - byteOf(masksBefore[k][i], 0)));
            if (most) moved += std::string(" ") + maskNames[k] + "=" + std::to_string(most);
            if (most && std::getenv("LUMETTA_SAVE_MASKS"))
                saveTargetPng(engine->pipe()->getEditMask(maskNames[k])->target, "modes/masks",
                              std::string(c.name) + " " + maskNames[k]);
        }
        std::printf("mode %s: masks moved:%s\n", c.name, moved.c_str());
        if (t->currentMode && t->currentMode->type == MaskPaint) {
            EXPECT_FALSE(moved.empty());
        }

        std::unique_ptr<Fbo> final(engine->renderFinal(0, 0));
        const auto edited = toRgba(readTarget(final.get()));
        saveTargetPng(final.get(), "modes", c.name);
        writeFacePair(before, edited, c.name, c.crop.any());

        // Every mode changes the face.
        const bool whole = c.crop.any();
        const int x0 = whole ? 0 : kFaceX, y0 = whole ? 0 : kFaceY, side = whole ? kSide : kFaceSide;
        double sum = 0;
        for (int y = y0; y < y0 + side; ++y)
            for (int x = x0; x < x0 + side; ++x)
                for (int k = 0; k < 3; ++k) {
                    const size_t i = size_t(y) * kSide + x;
                    sum += std::abs(byteOf(edited[i], k) - byteOf(before[i], k));
                }
        const double mean = sum / (3.0 * side * side);
        std::printf("mode %s: mean change over the face %.3f\n", c.name, mean);
        EXPECT_GE(mean, c.minChange);

        // The mode does what its name says where it was stroked ...
        const Expectation e = allExpected.at(c.name);
        const auto a = script.toPhoto({e.x0, e.y0}), b = script.toPhoto({e.x1, e.y1});
        const int ix0 = int(a.first), iy0 = int(a.second), ix1 = int(b.first), iy1 = int(b.second);
        auto inside = [&](int x, int y) { return x >= ix0 && x < ix1 && y >= iy0 && y < iy1; };
        const Lab was = meanLab(before, kSide, inside), now = meanLab(edited, kSide, inside);
        // Clarity and the sparkles work on the finest detail; clean, smooth and defocus on
        // the middle band (box means of 3 against 11 pixels).
        const bool fine = e.effect == Effect::Sharper;
        const double structureWas = structure(before, ix0, iy0, ix1, iy1, fine ? 0 : 1, fine ? 1 : 5),
                     structureNow = structure(edited, ix0, iy0, ix1, iy1, fine ? 0 : 1, fine ? 1 : 5);
        switch (e.effect) {
        case Effect::Lighter: EXPECT_GT(now.L - was.L, 1.0); break;
        case Effect::Darker: EXPECT_LT(now.L - was.L, -1.0); break;
        case Effect::MoreSaturated: EXPECT_GT(chroma(now) - chroma(was), 1.0); break;
        case Effect::LessSaturated: EXPECT_LT(chroma(now) - chroma(was), -1.0); break;
        case Effect::Smoother: EXPECT_LT(structureNow, 0.95 * structureWas); break;
        case Effect::Sharper: EXPECT_GT(structureNow, 1.1 * structureWas); break;
        case Effect::LessRed: EXPECT_LT(now.a - was.a, -2.0); break;
        case Effect::LessYellow: EXPECT_LT(now.b - was.b, -2.0); break;
        case Effect::Redder: EXPECT_GT(now.a - was.a, 2.0); break;
        case Effect::TowardItsColour: {
            const float* rgb = t->currentMode->color;
            const Lab target = toLab(0xff000000u | uint32_t(rgb[2] * 255) << 16 | uint32_t(rgb[1] * 255) << 8 |
                                     uint32_t(rgb[0] * 255));
            EXPECT_LT(deltaE(now, target), deltaE(was, target) - 1.0);
            break;
        }
        case Effect::Larger: {
            // The eye (its dark pixels) covers more of the rectangle.
            auto dark = [&](const std::vector<uint32_t>& rgba) {
                int n = 0;
                for (int y = iy0; y < iy1; ++y)
                    for (int x = ix0; x < ix1; ++x) n += lumaAt(rgba, x, y) < 90;
                return n;
            };
            std::printf("mode %s: %d dark pixels, then %d\n", c.name, dark(before), dark(edited));
            EXPECT_GT(dark(edited), 1.05 * dark(before));
            break;
        }
        case Effect::AsUnedited:
            EXPECT_LT(shiftedDifference(before, edited, ix0, iy0, ix1, iy1, 0, 0), 0.5);
            break;
        case Effect::Moved: {
            // The content now matches the unedited photo shifted by some non-zero offset.
            double best = 1e9;
            int bestX = 0, bestY = 0;
            for (int dy = -24; dy <= 24; ++dy)
                for (int dx = -24; dx <= 24; ++dx) {
                    const double d = shiftedDifference(before, edited, ix0, iy0, ix1, iy1, dx, dy);
                    if (d < best) {
                        best = d;
                        bestX = dx;
                        bestY = dy;
                    }
                }
            const double still = shiftedDifference(before, edited, ix0, iy0, ix1, iy1, 0, 0);
            std::printf("mode %s: best shift (%d, %d) %.2f against %.2f unshifted\n", c.name, bestX, bestY, best,
                        still);
            EXPECT_TRUE(bestX != 0 || bestY != 0);
            EXPECT_LT(best, 0.8 * still);
            break;
        }
        }
        std::printf("mode %s: L %.1f -> %.1f, a %.1f -> %.1f, b %.1f -> %.1f, chroma %.1f -> %.1f, structure %.2f -> "
                    "%.2f\n",
                    c.name, was.L, now.L, was.a, now.a, was.b, now.b, chroma(was), chroma(now), structureWas,
                    structureNow);
        // ... and nothing beyond its reach.
        const float brush = engine->getBrushRadius() / engine->viewScale() * t->currentMode->sizemul;
        const double far = farthestChange(before, edited, script.touched, e.reach * brush + 16);
        std::printf("mode %s: brush %.0f, change beyond %.0f: %.2f\n", c.name, brush, e.reach * brush + 16, far);
        EXPECT_LT(far, 0.5);
        covered[c.name] = true;
        TearDown();
    }
    EXPECT_EQ(covered.size(), 22u);
}
