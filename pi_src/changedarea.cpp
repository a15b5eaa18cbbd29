/*
 * Unions, grows and rounds changed areas, and limits drawing with the scissor test while a
 * ScissorScope lives. Areas stay in fractions until texelsOf rounds them outward to a target's
 * texels.
 */
#include "changedarea.h"

#include <algorithm>
#include <cmath>

void ChangedArea::add(const ChangedArea& other)
{
    if (other.empty()) return;
    // An empty area's bounds can lie anywhere, so they must not widen the union.
    if (empty()) {
        *this = other;
        return;
    }
    x0 = std::min(x0, other.x0);
    y0 = std::min(y0, other.y0);
    x1 = std::max(x1, other.x1);
    y1 = std::max(y1, other.y1);
}

ChangedArea ChangedArea::grownBy(float dx, float dy) const
{
    if (empty()) return *this;
    return of(x0 - dx, y0 - dy, x1 + dx, y1 + dy);
}

ChangedArea ChangedArea::grownByBlurPass(float stepX, float stepY, int w, int h) const
{
    const float texelX = 1.0f / float(std::max(w, 1)), texelY = 1.0f / float(std::max(h, 1));
    // Example: w = 100 and stepX = 0.002 reach 4 x 0.01 = 0.04, since the step is raised to one
    // texel; two texels of slack make 0.06 per side.
    const float reachX = stepX != 0.0f ? 4.0f * std::max(std::fabs(stepX), texelX) : 0.0f;
    const float reachY = stepY != 0.0f ? 4.0f * std::max(std::fabs(stepY), texelY) : 0.0f;
    return grownBy(reachX + 2.0f * texelX, reachY + 2.0f * texelY);
}

ChangedArea::Texels ChangedArea::texelsOf(int w, int h) const
{
    Texels texels;
    if (empty()) return texels;
    texels.x0 = std::clamp(int(std::floor(x0 * float(w))), 0, w);
    texels.y0 = std::clamp(int(std::floor(y0 * float(h))), 0, h);
    // Clamping the high edge to at least the low one keeps width and height from going negative.
    texels.x1 = std::clamp(int(std::ceil(x1 * float(w))), texels.x0, w);
    texels.y1 = std::clamp(int(std::ceil(y1 * float(h))), texels.y0, h);
    return texels;
}

ScissorScope::ScissorScope(const ChangedArea* area, int w, int h)
{
    if (!area) return;
    active_ = true;
    const ChangedArea::Texels texels = area->texelsOf(w, h);
    glEnable(GL_SCISSOR_TEST);
    glScissor(texels.x0, texels.y0, texels.width(), texels.height());
}

ScissorScope::~ScissorScope()
{
    if (active_) glDisable(GL_SCISSOR_TEST);
}
