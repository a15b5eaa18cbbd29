#pragma once
// Heal and clone on the GPU, and the patch comparison of the heal search on the CPU.
// clone copies a round area of a band from a source point to a destination point; the
// source is the band's undo snapshot, so repeated clones within one stroke always copy
// the pixels as they were before it.

#include "platform/gl.h"

#include <cstdint>

class Blitter;
class Fbo;
class RgbaImage;

class CloneBlitter {
public:
    // The photo's size: clone points and radii are given in photo pixels.
    CloneBlitter(float photoWidth, float photoHeight);
    CloneBlitter(const CloneBlitter&) = delete;
    CloneBlitter& operator=(const CloneBlitter&) = delete;

    // Copies the round area of radius r around (sx, sy) of source onto (dx, dy) of
    // destination (both the same size; points in photo pixels).
    void clone(Fbo* source, Fbo* destination, float sx, float sy, float dx, float dy, float r);

    // How unlike the patch of side p around the candidate (e, f) is to the one around the
    // target (c, d) in image pixels: 121 samples of the three colour bytes, minus ten times
    // the centres' difference. -1 when either patch leaves the image or the candidate lies
    // within half a patch of the target; best as soon as the sum exceeds best.
    static int32_t patchDistance(const RgbaImage& image, int c, int d, int e, int f, int p, int32_t best);

private:
    float photoWidth_;
    float photoHeight_;
    Blitter* shader_ = nullptr;
    GLint backbufferSizeLocation_ = -1;
    GLint cloneOffsetLocation_ = -1;
};
