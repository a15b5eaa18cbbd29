#pragma once
// Shared pieces of the skin tool tests: an engine on a photo with a view of the photo's
// size (so a view pixel is a photo pixel until someone zooms), and a finger that drives
// the engine's touch controller the way the editor does.

#include "gltest.h"
#include "mirovasystem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SkinTool;

// Records the listener calls.
struct RecordingListener : MirovaSystem::Listener {
    int initialized = 0, ringPicked = 0, toolPicked = 0;
    std::vector<bool> vignette;
    void onInitialized() override { ++initialized; }
    void onRingColorPicked() override { ++ringPicked; }
    void onToolColorPicked() override { ++toolPicked; }
    void onVignetteMode(bool on) override { vignette.push_back(on); }
};

// One finger on the view (view pixels).
class Finger {
public:
    explicit Finger(MirovaSystem* engine, uintptr_t id = 1) : engine_(engine), id_(id) {}
    void down(float x, float y);
    void move(float x, float y);
    void up();
    // Down at the first point, through every point in `steps` even moves per leg, up at the end.
    void stroke(const std::vector<std::pair<float, float>>& points, int steps = 12);
    // The same through points given in photo pixels (where the view shows them now).
    void strokeThroughPhoto(const std::vector<std::pair<float, float>>& photoPoints, int steps = 12);
    void tap(float x, float y);

private:
    MirovaSystem* engine_;
    uintptr_t id_;
    float x_ = 0, y_ = 0;
};

// Scrolls the swatch column by a drag and taps swatch `index` (view pixels; the column has
// been drawn once).
void tapSwatch(MirovaSystem* engine, int index);

// Two fingers spreading from `from` to `to` pixels apart around (cx, cy) in `steps` moves.
void pinch(MirovaSystem* engine, float cx, float cy, float from, float to, int steps = 10);

class SkinToolTest : public GLTest {
protected:
    void TearDown() override;
    // An engine on the image (also written as "original.bin"), drawn once into a view of
    // the photo's size.
    MirovaSystem* start(const RgbaImage& image, MirovaSystem::Listener* listener = nullptr);
    MirovaSystem* startPortrait(int w, int h, MirovaSystem::Listener* listener = nullptr);
    SkinTool* tool() const;
    // Runs update a few times and draws a frame (as the editor's frame loop would).
    void frame(int count = 1);
    std::vector<uint32_t> composite() const;
    // The engine's render of the whole photo (R, G, B, A words).
    std::vector<uint32_t> rendered() const;

    MirovaSystem* engine = nullptr;
    std::unique_ptr<Fbo> view;
};

// A photo with a smooth, slightly textured skin-like surface (R, G, B, A).
std::unique_ptr<RgbaImage> skinPhoto(int w, int h);
// Mean absolute difference of the colour bytes of two word lists inside a rectangle.
double meanDifferenceIn(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width, int x0, int y0,
                        int x1, int y1);
// Writes an image as "original.bin" in the temporary directory (R, G, B, A bytes), or `cut`
// bytes fewer.
void writeOriginalFile(const RgbaImage& image, size_t cut = 0);
