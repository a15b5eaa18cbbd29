#pragma once
// A mask the brush tools paint: a small render target that covers the whole photo and
// says, per point, how strongly an effect applies. Its texel (u, v) in texture coordinates
// is the photo point (u x photo width, v x photo height); brush operations take points and
// radii in photo pixels together with the photo's size and scale them to the mask.
//
// Encoding: a mask value v (0..1) is stored as the byte round(v x 255) in all four
// channels. Filling with 0.5 writes exactly byte 128, and every reader of a mask that is
// neutral at one half (clarity, brightness, saturation) takes byte 128 as neutral:
// signed amount = (byte - 128) / 127.
//
// A dab reads the mask from a backbuffer (a copy kept for the whole stroke) and writes the
// new value into the mask. Only the dabbed square is copied into the backbuffer before each
// dab, so the cost of a dab follows the brush area, not the size of the mask.

#include "platform/gl.h"

#include <cstdint>

class Blitter;
class Fbo;
struct ChangedArea;

class DrawableMask {
public:
    // A new w x h mask (each side at least 1) filled with fillValue.
    DrawableMask(int w, int h, float plotRoot, float colorDifExp, float fillValue);
    // Adopts a target (for instance one read from the session file); w and h are not used.
    DrawableMask(int w, int h, Fbo* target, float plotRoot, float colorDifExp);
    virtual ~DrawableMask();
    DrawableMask(const DrawableMask&) = delete;
    DrawableMask& operator=(const DrawableMask&) = delete;

    // Sets every texel to value (rounded to the nearest byte). Until the mask is drawn into
    // again its target keeps a single texel (Fbo::makeUniform).
    void fill(float value);
    // Copies the whole mask into the backbuffer (made on first use, mask size).
    void updateBackbuffer();
    // Deletes the backbuffer when there is one (the end of a stroke).
    void releaseBackbuffer();

    // One dab of side `radius` photo pixels centred on (x, y), strength power, limited by the
    // colour difference between the photo under each texel and the photo at the dab centre.
    void plot(Fbo* photo, float x, float y, float radius, float power, float photoWidth, float photoHeight);
    // As plot, limited by the colour difference to a fixed colour (0..255 per component).
    void plotColor(Fbo* photo, const float refColor[3], float x, float y, float radius, float power,
                   float photoWidth, float photoHeight);
    // One dab that returns the mask toward its neutral one half (byte 128); power is not used.
    void erase(Fbo* photo, float x, float y, float radius, float power, float photoWidth, float photoHeight);
    // Adds other x power into this mask (clamped to 0..1); the backbuffer is released first.
    // With an area (fractions of the photo, as ChangedArea) only its texels are drawn: other
    // must hold nothing outside it, and the cost (and the copy it draws from) follows the
    // area, not the mask. Issued without waiting for the drawing.
    void applyFullMask(Fbo* other, float power, const ChangedArea* area = nullptr);

    Fbo* renderTarget() const { return target; }
    bool hasBackbuffer() const { return backbuffer != nullptr; }

    float colorDifCont = 0.0f;
    // How much a difference in light alone counts in the colour match: 1 fully, 0 not at
    // all (a lip's crease or shine still matches the lip; its colour against skin does not).
    float colorDifLight = 1.0f;
    // Whether a dab adds to the mask (true) or the mask keeps the stronger of its value and
    // the dab's (false: going over a place again does not paint it further, so a weak colour
    // match never builds up to a full one).
    bool plotAdds = true;
    float plotRoot;
    float colorDifExp;
    Fbo* target = nullptr;
    Fbo* backbuffer = nullptr;
    float additionalMinMax[2] = {0.0f, 1.0f};
    // Counts the passes that wrote the mask (fills, dabs, full-mask passes), so a reader can
    // tell whether it changed since it last looked.
    uint32_t generation = 0;

private:
    struct PlotShader {
        Blitter* blitter = nullptr;
        GLint backbufferSize = -1, plotRoot = -1, colorDifExp = -1, colorDifCont = -1, colorDifLight = -1, plotAdds = -1;
        GLint additionalMinMax = -1, referencePoint = -1, plotPower = -1, refColor = -1;
    };
    enum DabKind { DabPlot, DabPlotColor, DabErase };

    void ensurePlotShader(PlotShader& shader, const char* path);
    // The shared dab: backbuffer copy of the square, then the shader drawn over it.
    void dab(DabKind kind, Fbo* photo, const float* refColor, float x, float y, float radius, float power,
             float photoWidth, float photoHeight);
    // Copies the rectangle [x0, x1) x [y0, y1) of the mask into the backbuffer.
    void copyToBackbuffer(int x0, int y0, int x1, int y1);

    PlotShader plotShader_;
    PlotShader plotColorShader_;
    PlotShader eraseShader_;
    Blitter* fullMaskShader_ = nullptr;
    GLint copyPowerLocation_ = -1;
    GLint textAreaLocation_ = -1;
};
