#pragma once
// Scripted touches on the engine, as a finger would give them: strokes through points with
// even moves between them, zigzags that cover a rectangle, and the drag that scrolls the
// colour picker's swatch column. Points are view pixels unless a function says otherwise;
// the caller says what one touch does (drive the touch controller, record a frame ...).

#include <functional>
#include <utility>
#include <vector>

class MirovaSystem;

namespace touchscript {

using Point = std::pair<float, float>;
using Path = std::vector<Point>;
// One touch of a stroke: down (or moved) at (x, y), or lifted there.
using Touch = std::function<void(bool down, float x, float y)>;

// Down at the first point, through every point in `steps` even moves per leg, lifted at
// the last point.
void stroke(const Path& points, int steps, const Touch& touch);

// A point of the photo (photo pixels) where the engine's view shows it now.
Point toView(MirovaSystem* engine, Point photoPoint);
Path toView(MirovaSystem* engine, const Path& photoPoints);

// A zigzag covering the rectangle from (x0, y0) to (x1, y1), rows `gap` apart, starting
// at the left.
Path scrub(float x0, float y0, float x1, float y1, float gap);

// The drag (start and end) along the swatch column that brings swatch `index` to the
// middle of the view; the column has been drawn once.
Path swatchDrag(MirovaSystem* engine, int index);
// Where swatch `index` is now, to be tapped after the drag.
Point swatchPoint(MirovaSystem* engine, int index);

} // namespace touchscript
