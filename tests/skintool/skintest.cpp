/*
 * Helpers for the skin tool tests that drive an engine through its touch controller and read back
 * its pixels. A Finger keeps its last position, and its strokes go through touchscript::stroke,
 * while pinch and tapSwatch script whole gestures. SkinToolTest::start creates the single engine
 * instance, writes the photo as the original file and draws one frame into a view of the photo's
 * size. TearDown destroys that instance, so each start needs a TearDown before the next, and
 * frame, composite and rendered need a started engine.
 */
#include "skintest.h"

#include "faceeditpipe.h"
#include "skintool.h"
#include "touchscript.h"
#include "tstream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

void Finger::down(float x, float y)
{
    x_ = x;
    y_ = y;
    engine_->touchController().handleTouch(id_, true, x, y);
}

void Finger::move(float x, float y)
{
    x_ = x;
    y_ = y;
    engine_->touchController().handleTouch(id_, true, x, y);
}

// A release carries no position of its own, so it reports where the last down or move left the
// finger.
void Finger::up() { engine_->touchController().handleTouch(id_, false, x_, y_); }

void Finger::stroke(const std::vector<std::pair<float, float>>& points, int steps)
{
    // Down and move send the same held-touch event, so a held point, the first one included, is
    // sent as a move.
    touchscript::stroke(points, steps, [this](bool down, float x, float y) {
        if (down)
            move(x, y);
        else
            up();
    });
}

void Finger::strokeThroughPhoto(const std::vector<std::pair<float, float>>& photoPoints, int steps)
{
    std::vector<std::pair<float, float>> view;
    for (const auto& p : photoPoints) {
        float vx, vy;
        engine_->imageToView(p.first, p.second, vx, vy);
        view.push_back({vx, vy});
    }
    stroke(view, steps);
}

void Finger::tap(float x, float y)
{
    down(x, y);
    up();
}

void pinch(MirovaSystem* engine, float cx, float cy, float from, float to, int steps)
{
    TouchController& touches = engine->touchController();
    // Ids 7 and 8 keep the two pinch fingers apart from a Finger's default id 1 and tapSwatch's id
    // 3.
    touches.handleTouch(7, true, cx - from / 2, cy);
    touches.handleTouch(8, true, cx + from / 2, cy);
    for (int s = 1; s <= steps; ++s) {
        // With s running from 1 to steps the last move lands exactly at `to`; from 100 to 200 in
        // 10 steps puts the fingers at cx ± 75 at step 5.
        const float d = from + (to - from) * float(s) / float(steps);
        touches.handleTouch(7, true, cx - d / 2, cy);
        touches.handleTouch(8, true, cx + d / 2, cy);
    }
    touches.handleTouch(7, false, cx - to / 2, cy);
    touches.handleTouch(8, false, cx + to / 2, cy);
}

void tapSwatch(MirovaSystem* engine, int index)
{
    // Bring the swatch to the view's middle.
    const touchscript::Path drag = touchscript::swatchDrag(engine, index);
    Finger finger(engine, 3);
    finger.down(drag[0].first, drag[0].second);
    finger.move(drag[1].first, drag[1].second);
    finger.up();
    const touchscript::Point swatch = touchscript::swatchPoint(engine, index);
    finger.tap(swatch.first, swatch.second);
}

void SkinToolTest::TearDown()
{
    view.reset();
    MirovaSystem::destroyInstance();
    engine = nullptr;
}

MirovaSystem* SkinToolTest::start(const RgbaImage& image, MirovaSystem::Listener* listener)
{
    engine = MirovaSystem::createInstance(image, listener);
    EXPECT_NE(engine, nullptr);
    // EXPECT_NE does not stop the test, so the null engine is returned before anything uses it.
    if (!engine) return nullptr;
    writeOriginalFile(image);
    view.reset(Platform::get()->createFbo(image.width(), image.height()));
    frame();
    return engine;
}

MirovaSystem* SkinToolTest::startPortrait(int w, int h, MirovaSystem::Listener* listener)
{
    auto photo = loadPortrait(w, h);
    return photo ? start(*photo, listener) : nullptr;
}

SkinTool* SkinToolTest::tool() const { return engine ? engine->skinTool() : nullptr; }

void SkinToolTest::frame(int count)
{
    for (int i = 0; i < count; ++i) engine->update(0.02f);
    // The caller's binding is saved and restored, so drawing into the view leaves the current
    // target as it was.
    view->saveBinding();
    view->bind(true);
    engine->draw(view->width(), view->height());
    view->restoreBinding();
}

std::vector<uint32_t> SkinToolTest::composite() const { return readTarget(engine->pipe()->getComposite()); }

std::vector<uint32_t> SkinToolTest::rendered() const
{
    std::unique_ptr<RgbaImage> image(engine->renderFinalImage(0, 0));
    std::vector<uint32_t> words;
    if (!image) return words;
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x) words.push_back(image->at(x, y) | 0xff000000u);
    return words;
}

std::unique_ptr<RgbaImage> skinPhoto(int w, int h)
{
    auto image = std::make_unique<RgbaImage>(w, h);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A fixed seed makes the same photo on every run; (seed >> 16) % 9 - 4 gives noise
            // from -4 to 4.
            seed = seed * 1103515245u + 12345u;
            const int noise = int((seed >> 16) % 9) - 4;
            const int shade = int(20.0 * std::sin(x * 0.05) * std::cos(y * 0.04));
            const int r = std::clamp(200 + shade + noise, 0, 255);
            const int g = std::clamp(150 + shade + noise, 0, 255);
            const int b = std::clamp(125 + shade + noise, 0, 255);
            // Red goes in the lowest byte and alpha in the highest, the byte order
            // meanDifferenceIn reads back.
            image->at(x, y) = uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | 0xff000000u;
        }
    }
    return image;
}

double meanDifferenceIn(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width, int x0, int y0,
                        int x1, int y1)
{
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint32_t p = a[size_t(y) * width + x], q = b[size_t(y) * width + x];
            // Only bytes 0 to 2 are compared, so alpha never counts; an empty rectangle gives 0.
            for (int k = 0; k < 3; ++k) sum += std::abs(byteOf(p, k) - byteOf(q, k));
            n += 3;
        }
    return n ? sum / n : 0.0;
}

void writeOriginalFile(const RgbaImage& image, size_t cut)
{
    std::vector<uint8_t> bytes;
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* row = reinterpret_cast<const uint8_t*>(image.row(y));
        bytes.insert(bytes.end(), row, row + size_t(image.width()) * 4);
    }
    // Dropping the last `cut` bytes makes a file shorter than width × height × 4.
    bytes.resize(bytes.size() - cut);
    FILE* f = std::fopen(tempPath("original.bin").c_str(), "wb");
    // ASSERT_NE returns from this function on failure, so nothing is written through a null file.
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}
