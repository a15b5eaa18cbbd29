/*
 * Turns point lists into scripted touches: stroke walks a path leg by leg, feeding each
 * interpolated position to the caller's Touch callback. toView maps photo pixels to view pixels
 * through the engine's imageToView, so results depend on the current zoom and pan. swatchDrag and
 * swatchPoint read the colour picker's swatchSize and scroll.
 */
#include "touchscript.h"

#include "mirovasystem.h"

namespace touchscript {

void stroke(const Path& points, int steps, const Touch& touch)
{
    touch(true, points[0].first, points[0].second);
    for (size_t i = 1; i < points.size(); ++i) {
        const Point a = points[i - 1], b = points[i];
        // t reaches 1 at s == steps, so each leg ends exactly on b; steps 4 gives t = 0.25, 0.5,
        // 0.75, 1.
        for (int s = 1; s <= steps; ++s) {
            const float t = float(s) / float(steps);
            touch(true, a.first + (b.first - a.first) * t, a.second + (b.second - a.second) * t);
        }
    }
    touch(false, points.back().first, points.back().second);
}

Point toView(MirovaSystem* engine, Point photoPoint)
{
    float x, y;
    engine->imageToView(photoPoint.first, photoPoint.second, x, y);
    return {x, y};
}

Path toView(MirovaSystem* engine, const Path& photoPoints)
{
    Path view;
    for (const Point& p : photoPoints) view.push_back(toView(engine, p));
    return view;
}

Path scrub(float x0, float y0, float x1, float y1, float gap)
{
    Path path;
    bool right = true;
    // The 0.01 slack keeps a last row at y1 despite float sums; y0 0, y1 24, gap 6 gives five
    // rows, ten points.
    for (float y = y0; y <= y1 + 0.01f; y += gap) {
        path.push_back({right ? x0 : x1, y});
        path.push_back({right ? x1 : x0, y});
        right = !right;
    }
    return path;
}

Path swatchDrag(MirovaSystem* engine, int index)
{
    SimpleColorPicker& picker = engine->colorPicker();
    const float size = picker.swatchSize;
    const float x = engine->viewWidth() - size * 0.3f;
    const float wanted = size * index - picker.scroll - engine->viewHeight() / 2.0f;
    // Starting low (0.9 of the height) when the swatch lies below the middle leaves room to drag
    // up by wanted.
    const float startY = wanted > 0 ? engine->viewHeight() * 0.9f : engine->viewHeight() * 0.1f;
    return {{x, startY}, {x, startY - wanted}};
}

Point swatchPoint(MirovaSystem* engine, int index)
{
    SimpleColorPicker& picker = engine->colorPicker();
    const float size = picker.swatchSize;
    // (index + 0.5) * size - size / 2 is index * size, so y is one pixel below the swatch's
    // scrolled top.
    return {engine->viewWidth() - size * 0.3f, (index + 0.5f) * size - size / 2 - picker.scroll + 1.0f};
}

} // namespace touchscript
