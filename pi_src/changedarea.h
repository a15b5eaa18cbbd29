#pragma once
// Where a picture changed, in fractions of its width and height (texture coordinates, so
// the same area serves every level of a pyramid), for redrawing only what a change
// reaches. Each pass grows the area by the reach of its taps before limiting its drawing
// to it (ScissorScope).

#include "platform/gl.h"

struct ChangedArea {
    float x0 = 1.0f, y0 = 1.0f, x1 = 0.0f, y1 = 0.0f;   // empty

    static ChangedArea of(float left, float top, float right, float bottom)
    {
        ChangedArea area;
        area.x0 = left;
        area.y0 = top;
        area.x1 = right;
        area.y1 = bottom;
        return area;
    }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    // Not empty, and every point of `other` within.
    bool covers(const ChangedArea& other) const
    {
        return !empty() && x0 <= other.x0 && y0 <= other.y0 && x1 >= other.x1 && y1 >= other.y1;
    }
    void add(const ChangedArea& other);
    // Grown by dx and dy (fractions) on each side.
    ChangedArea grownBy(float dx, float dy) const;
    // Grown by n texels of a w x h picture on each side.
    ChangedArea grownByTexels(float n, int w, int h) const { return grownBy(n / float(w), n / float(h)); }
    // Grown by what a one-direction blur pass reads around each output texel: four taps
    // of step (texture coordinates, never under one output texel) and two texels of
    // filtering and rounding, into a w x h target.
    ChangedArea grownByBlurPass(float stepX, float stepY, int w, int h) const;

    // The whole texels of a w x h picture that cover the area, [x0, x1) x [y0, y1) (rows
    // from the picture's first); none when the area is empty.
    struct Texels {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        int width() const { return x1 - x0; }
        int height() const { return y1 - y0; }
    };
    Texels texelsOf(int w, int h) const;
};

// While it lives, drawing into the bound w x h target is limited to the whole texels that
// cover area; without an area (null) nothing is limited.
class ScissorScope {
public:
    ScissorScope(const ChangedArea* area, int w, int h);
    ~ScissorScope();
    ScissorScope(const ScissorScope&) = delete;
    ScissorScope& operator=(const ScissorScope&) = delete;

private:
    bool active_ = false;
};
