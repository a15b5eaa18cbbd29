#pragma once
// The reshape edit: a small render target (an eighth of the photo per axis) whose texels
// encode a 2D displacement with 16 bits per axis. In the target's CPU byte order
// b0 b1 b2 b3 (B, G, R, A): x = b2 * 256 + b3 (red high, alpha low), y = b0 * 256 + b1
// (blue high, green low); d = (n - 0x8080) / 131070, a fraction of the photo's size.
// The neutral texel has all four bytes 0x80. The composite's shaders (lib/grid.glsl) and
// sample decode alike: per texel, then interpolated between the four nearest texels.

#include "platform/gl.h"

#include <cstdint>

class Blitter;
class Fbo;
class TStream;

class TransformGrid {
public:
    TransformGrid(int width, int height);
    // From one FboRecord no larger than maxSide per side; check isValid() afterwards.
    explicit TransformGrid(TStream& stream, int maxSide = 16384);
    virtual ~TransformGrid();
    TransformGrid(const TransformGrid&) = delete;
    TransformGrid& operator=(const TransformGrid&) = delete;

    bool isValid() const { return target != nullptr; }
    // True while every texel holds the neutral displacement: nothing has changed the target
    // since construction or the last reset (a grid read from a stream counts as changed).
    // Draws over a neutral grid need not look it up at all.
    bool isNeutral() const;

    void reset();
    // The texels that are not neutral, [x0, x1] x [y0, y1] in grid texels; false when there
    // are none. Reads the grid back.
    bool movedTexels(int& x0, int& y0, int& x1, int& y1);
    // gx, gy in 1/256 grid pixels -> dx, dy in fractions of the photo's width and height:
    // the displacement the composite applies at that point.
    void sample(int gx, int gy, float& dx, float& dy);
    // One texel (CPU byte order) -> its displacement.
    static void decodeTexel(uint32_t texel, float& dx, float& dy);
    void backup();
    void releaseBackup();
    void moveTo(bool refreshBackup, float x, float y, float radius, float plotRoot, float moveX, float moveY,
                float photoWidth, float photoHeight);
    void restore(float x, float y, float radius, float power, float photoWidth, float photoHeight);
    void shrinkGrow(float x, float y, float radius, float power, float photoWidth, float photoHeight);

    Fbo* target = nullptr;
    Fbo* backupTarget = nullptr;

private:
    struct Pass {
        Blitter* blitter = nullptr;
        GLint backbufferSize = -1, referencePoint = -1, plotRoot = -1, last = -1;
    };
    void ensurePass(Pass& pass, const char* path, const char* lastUniform);
    // Binds the target and draws pass over the square of side radius around (x, y).
    void drawPass(Pass& pass, float x, float y, float radius, float photoWidth, float photoHeight);

    bool neutral_ = false;
    uint32_t neutralVersion_ = 0;
    Pass restorePass_;
    Pass shrinkGrowPass_;
    Pass movePass_;
};
