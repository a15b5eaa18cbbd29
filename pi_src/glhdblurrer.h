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
    // blur in two calls: the first level (most of the work), then the levels above it.
    void blurFirstLevel(GLuint source, int w, int h);
    void blurLevelsAbove();
};
