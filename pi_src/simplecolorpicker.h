#pragma once
// The swatch colour picker: a vertical column of colour swatches that slides in at the
// right edge of the view for the tool modes that offer a fixed palette. The column hangs
// half off the edge; a finger scrolls it (with a fling and elastic ends) and a tap picks a
// swatch, which goes to the skin tool as its paint colour.
//
// The engine object owns one picker: it routes touches to it, advances it with update and
// draws it every frame. The skin tool loads the palette, sets `visible` and `resetOnDraw`
// and selects swatch 0 when it shows the picker.
//
// A palette picture holds swatch i in pixel row 8 i: column 0 is its colour and column
// width / 2 its second pixel, which gives either the colour shown in the column
// (secondColour) or the swatch's alpha as 255 minus its red byte (alphaFromSecond).

#include "platform/gl.h"

#include <cstdint>
#include <functional>
#include <vector>

class Blitter;

struct ColorSwatch {
    float color[4];        // R, G, B, A in 0..1
    uint32_t packed;       // bytes R, G, B of the colour and the alpha byte, red in byte 0
    float selection;       // selection animation, 0..1
    float secondColor[4];  // the colour the column shows, R, G, B, A in 0..1
};

class SimpleColorPicker {
public:
    SimpleColorPicker() = default;
    virtual ~SimpleColorPicker() = default;
    SimpleColorPicker(const SimpleColorPicker&) = delete;
    SimpleColorPicker& operator=(const SimpleColorPicker&) = delete;

    // Replaces the swatches by those of a palette picture; a picture that cannot be read
    // leaves no swatches.
    void loadPalette(const char* path, bool alphaFromSecond, bool secondColour);
    // Selects swatch i and hands its packed colour to colorHandler.
    void select(int i);
    // A tap in view pixels; true when it belongs to the column (whether or not it hit a swatch).
    bool tap(float x, float y);
    bool touchBegan(float x, float y);
    bool touchMoved(float x, float y);
    bool touchEnded(float x, float y);
    // Advances visibility, scrolling and the swatch animations; true while a frame is needed.
    bool update(float dt);
    // Draws the column over the bound target (view pixels, y down). glitterTexture: the
    // sparkle picture laid over swatches with an alpha.
    void draw(int viewWidth, int viewHeight, GLuint glitterTexture);

    int swatchCount() const { return int(swatches.size()); }

    // Receives the packed colour of each newly selected swatch (the engine hands it to the skin tool).
    std::function<void(uint32_t)> colorHandler;

    float introAnimation = 0.0f;
    float touchStart[2] = {0.0f, 0.0f};
    float scrollAtTouchStart = 0.0f;
    float touchTime = 0.0f;
    bool touching = false;
    float swatchSize = 0.0f;
    // The largest swatch size in view pixels (0: none): a wide view keeps its swatches at
    // the size a narrow one gives them instead of a seventh of its width.
    float largestSwatchSize = 0.0f;
    float viewWidth = 0.0f;
    int32_t viewHeight = 0;
    float halfViewHeight = 0.0f;
    float scroll = 0.0f;
    float velocity = 0.0f;
    int32_t selected = 0;
    bool visible = true;
    float visibility = 1.0f;
    bool resetOnDraw = false;
    std::vector<ColorSwatch> swatches;

private:
    // False when the column is hidden, not laid out yet, or x lies left of it.
    bool ownsPoint(float x) const;

    Blitter* blitter_ = nullptr;
    GLint colorLocation_ = -1;
    GLint genAlphaLocation_ = -1;
};
