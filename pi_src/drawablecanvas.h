#pragma once
// A colour layer the colour tools paint through a mask. It covers the whole photo at its
// own resolution. Neutral content is the RGBA bytes (128, 128, 128, 0): mid grey, no alpha.
// Readers lay its colour over the photo by its alpha.

class Fbo;
class Blitter;
class TStream;

#include "platform/gl.h"

#include <cstdint>

class DrawableCanvas {
public:
    // A w x h canvas (each side at least 1): a copy of initialTexture, or neutral when it is 0.
    DrawableCanvas(int w, int h, GLuint initialTexture);
    // Adopts a target (for instance one read from the session file).
    explicit DrawableCanvas(Fbo* target);
    virtual ~DrawableCanvas();
    DrawableCanvas(const DrawableCanvas&) = delete;
    DrawableCanvas& operator=(const DrawableCanvas&) = delete;

    // One FboRecord read with R and B swapped; null (nothing made) on a short read or when the
    // record is not expectedWidth x expectedHeight.
    static DrawableCanvas* fromStream(TStream& stream, int expectedWidth, int expectedHeight);

    // Returns every texel to the neutral bytes (128, 128, 128, 0).
    void clear();
    // Lays (r, g, b, a) (0..1) over the canvas where mask is set, in proportion to the mask.
    void paint(Fbo* mask, float r, float g, float b, float a);
    void releaseBackbuffer();

    Fbo* renderTarget() const { return target; }

    Fbo* target = nullptr;
    // Counts the passes that wrote the canvas (paints and clears).
    uint32_t generation = 0;
    Fbo* backbuffer = nullptr;

private:
    Blitter* paintShader_ = nullptr;
    GLint copyColorLocation_ = -1;
};
