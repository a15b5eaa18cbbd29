#pragma once
// The blur pyramid with the finer shader "dblurhd.glsl": it takes more taps at a smaller
// step, so it keeps the radius it is given x 9 / 19 (computed in double precision) and
// covers about the same width as GLBlurrer with a smoother falloff.

#include "glblurrer.h"

class GLHDBlurrer : public GLBlurrer {
public:
    GLHDBlurrer(int width, int height, int levelCount, float radius);
    ~GLHDBlurrer() override = default;

    void blur(GLuint source, int w, int h);
    // blur one pass at a time (passCount in all, numbered as blurWithAlphaPass's), for a
    // caller that waits for each pass's drawing before the next; with rows (a band of
    // level 0, texture coordinates), only the first pass's rows inside it.
    void blurOnePass(GLuint source, int w, int h, int pass, const ChangedArea* rows = nullptr);
};
