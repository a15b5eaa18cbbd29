#pragma once
// The colour ring: the engine's full-screen colour chooser for the colour-painting tools.
// When shown it fades in over the photo as a square panel in the middle of the view: a
// grid of colour swatches for one hue (7 columns, 5 of its 25 rows visible at a time)
// laid over the photo around the picked point, a border picture around it, and a hue
// strip with an arrow at the right edge of the view. Dragging the panel scrolls the
// swatch rows (with a fling), the hue strip changes the hue, and a tap picks a swatch.
//
// The engine object owns one ring, routes touches to it while it is shown, advances it
// with update and draws it after the photo. Colour words are packed as in render-target
// memory read as a little-endian word: the ring reads red from bits 16..23, green from
// 8..15 and blue from 0..7 (setColor), and hands out swatches with red in byte 0 (pickAt).

#include "platform/gl.h"
#include "rgbaimage.h"

#include <cstdint>
#include <functional>

class Blitter;
class Fbo;

// Hue in degrees (0..360), saturation and value 0..1, from r, g, b in 0..1.
void rgbToHsv(float r, float g, float b, float& h, float& s, float& v);
// r, g, b in 0..1 from hue in degrees (360 counts as 0), saturation and value 0..1.
void hsvToRgb(float h, float s, float v, float& r, float& g, float& b);

class ColorRing {
public:
    enum { Columns = 7, Rows = 25, VisibleRows = 5 };

    ColorRing();
    ~ColorRing();
    ColorRing(const ColorRing&) = delete;
    ColorRing& operator=(const ColorRing&) = delete;

    // Fades the ring in. Hiding is `shown = false` (the engine after a pick, the tool on a mode change).
    void show() { shown = true; }
    // Opens on the hue of a colour word (red in bits 16..23); the swatch rows glide on as
    // the ring fades in.
    void setColor(uint32_t word);
    // Rebuilds the swatches for hue h (clamped to 0..360) and stops any fling.
    void setHue(float h);
    // The swatch at (px, py), the touch relative to the panel's centre divided by the panel
    // size (the panel spans -0.5..0.5). Outside the panel the last pick is returned unchanged.
    uint32_t pickAt(float px, float py);
    // One step of a drag on the panel, in panel sizes; only the vertical part scrolls.
    void scroll(float dx, float dy);
    // Ends a drag: a fast enough drag flings the rows on.
    void endScroll();
    // Advances the fade and the fling; true while the ring must be redrawn.
    bool update(float dt);
    // Draws the ring over the bound target (view pixels, y down) when it is at least partly
    // faded in. composite is the edited photo; zoom the engine's zoom (the photo crop
    // under the panel follows it).
    void draw(Fbo* composite, int viewWidth, int viewHeight, float zoom);

    // Called after every pick inside the panel (the engine tells its listener).
    std::function<void()> pickedHandler;

    uint32_t pickedColor = 0xff808080u;
    bool shown = false;
    float hue = 0.0f;
    // Normalised photo position (0..1) of the colour being picked; the panel shows the photo there.
    float photoAnchor[2] = {0.0f, 0.0f};
    float scrollOffset[2] = {0.0f, 0.0f};
    float flingVelocity[2] = {0.0f, 0.0f};
    bool dragging = false;
    // Centre and size (both components equal) of the panel in view pixels, set by each draw.
    float center[2] = {0.0f, 0.0f};
    float size[2] = {0.0f, 0.0f};
    float fade = 0.0f;

    // The swatch image (7 x 25, bytes R, G, B, A) of the current hue.
    const RgbaImage& swatches() const { return swatches_; }
    // Whether the border and arrow pictures are uploaded: only once the ring is first drawn
    // (most edits never show it, and the border alone is 2.4 MiB of texels).
    bool picturesLoaded() const { return borderTexture_ != 0 || arrowTexture_ != 0; }

private:
    void drawPicture(GLuint texture, float cx, float cy, float w, float h);
    // Uploads the border and arrow pictures (first draw).
    void loadPictures();
    bool picturesTried_ = false;

    Blitter* colorBlitter_ = nullptr;
    GLint colorMulLocation_ = -1;
    GLuint borderTexture_ = 0;
    GLuint arrowTexture_ = 0;
    GLuint hueTexture_ = 0;
    RgbaImage swatches_;
    GLuint swatchTexture_ = 0;
    Blitter* ringBlitter_ = nullptr;
    GLint pickingOffsetLocation_ = -1;
    GLint baseOffsetLocation_ = -1;
    GLint genAlphaLocation_ = -1;
    GLint scaleLocation_ = -1;
    float dragStart_[2] = {0.0f, 0.0f};
    float dragTime_ = 0.0f;
};
