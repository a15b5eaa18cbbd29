#pragma once
// Affine2D places quads and maps between view and photo coordinates:
// (x, y) -> (a x + b y + tx, c x + d y + ty). Matrix4 holds the projection, column-major.

#include <cmath>

struct Affine2D {
    float a = 1, b = 0, c = 0, d = 1;
    float tx = 0, ty = 0;

    static Affine2D identity() { return Affine2D(); }

    void setScale(float sx, float sy)
    {
        a = sx;
        b = c = 0;
        d = sy;
    }
    void scale(float sx, float sy)
    {
        a *= sx;
        b *= sx;
        c *= sy;
        d *= sy;
    }
    void setTranslation(float x, float y)
    {
        tx = x;
        ty = y;
    }
    void map(float x, float y, float& ox, float& oy) const
    {
        ox = a * x + b * y + tx;
        oy = c * x + d * y + ty;
    }
    // Exact inverse for matrices without shear or rotation.
    void unmap(float x, float y, float& ox, float& oy) const
    {
        x -= tx;
        y -= ty;
        const float g = std::sqrt(a * a + b * b);
        const float h = std::sqrt(c * c + d * d);
        ox = ((x * a + y * b) / g) / g;
        oy = ((x * c + y * d) / h) / h;
    }
};

struct Matrix4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    void setProjection(float w, float h)
    {
        for (float& e : m) e = 0;
        m[0] = 1.0f / w;
        m[5] = 1.0f / h;
        m[10] = 1;
        m[15] = 1;
    }
    void setTranslation(float x, float y, float z)
    {
        m[12] = x;
        m[13] = y;
        m[14] = z;
    }
};
