// One scripted stroke or tap per control mode on the face of the portrait, given through
// the touch controller as a finger would, each on a fresh engine. Writes the final render
// as build/test-output/modes/<mode name>.png (the untouched photo as original.png) and a
// three-times enlarged crop of the face beside the unedited one as modes/face/<mode name>.png.
#include "skintest.h"
#include "flaws.h"

#include "drawablemask.h"
#include "faceeditpipe.h"
#include "imagefile.h"
#include "skintool.h"
#include "testoutput.h"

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

using Path = std::vector<std::pair<float, float>>;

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
    void scrub(float x0, float y0, float x1, float y1, float gap)
    {
        Path path;
        bool right = true;
        for (float y = y0; y <= y1 + 0.01f; y += gap) {
            path.push_back({right ? x0 : x1, y});
            path.push_back({right ? x1 : x0, y});
            right = !right;
        }
        stroke(path, 8);
    }
    std::pair<float, float> toView(std::pair<float, float> p) const
    {
        if (crop_.any()) {
            const float k = float(kSide) / float(crop_.side);
            p = {(p.first - crop_.x) * k, (p.second - crop_.y) * k};
        }
        float vx, vy;
        engine_->imageToView(p.first, p.second, vx, vy);
        return {vx, vy};
    }

private:
    MirovaSystem* engine_;
    Finger finger_;
    Crop crop_;
};

// Scrolls the swatch column by a drag and taps swatch `index` (view pixels; the column has
// been drawn once).
void tapSwatch(MirovaSystem* engine, int index)
{
    SimpleColorPicker& picker = engine->colorPicker;
    const float size = picker.swatchSize;
    const float x = engine->viewWidth - size * 0.3f;
    Finger drag(engine, 3);
    // Bring the swatch to the view's middle.
    const float wanted = size * index - picker.scroll - engine->viewHeight / 2.0f;
    const float startY = wanted > 0 ? engine->viewHeight * 0.9f : engine->viewHeight * 0.1f;
    drag.down(x, startY);
    drag.move(x, startY - wanted);
    drag.up();
    const float y = (index + 0.5f) * size - size / 2 - picker.scroll + 1.0f;
    drag.tap(x, y);
}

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
             const float size = e->colorRing.size[0];
             ring.tap(e->viewWidth * 0.95f, e->viewHeight / 2.0f - size * 0.5f + 2.0f); // hue 0
             ring.tap(e->viewWidth / 2.0f + size * 0.42f, e->viewHeight / 2.0f);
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
             e->skinTool->setControlMode("Move");
             s.stroke({{224, 172}, {224, 180}, {224, 186}}, 12);
             e->skinTool->setControlMode("Restore");
             s.scrub(205, 160, 245, 190, 8);
         }},
    };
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
        for (const char* m : maskNames) masksBefore.push_back(readTarget(engine->pipe->getEditMask(m)->target));
        ModeScript script(engine, c.crop);
        c.run(engine, script);
        untouched.reset();
        frame(10);
        // How far each edit mask moved (largest byte change), to see what a mode paints.
        std::string moved;
        for (size_t k = 0; k < masksBefore.size(); ++k) {
            const auto now = readTarget(engine->pipe->getEditMask(maskNames[k])->target);
            int most = 0;
            for (size_t i = 0; i < now.size(); ++i)
                most = std::max(most, std::abs(byteOf(now[i], 0) - byteOf(masksBefore[k][i], 0)));
            if (most) moved += std::string(" ") + maskNames[k] + "=" + std::to_string(most);
            if (most && std::getenv("LUMETTA_SAVE_MASKS"))
                saveTargetPng(engine->pipe->getEditMask(maskNames[k])->target, "modes/masks",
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
        covered[c.name] = true;
        TearDown();
    }
    EXPECT_EQ(covered.size(), 22u);
}
