#pragma once
// The arithmetic of the square crop: where the photo lies in a square of side `side`
// points for a scale and an offset, and how pinch, pan and double tap change them.
//
// At scale s the photo is shown with its shorter side s times the square's side: the
// fill scale (1) covers the square, the fit scale (shorter / longer side) shows the whole
// photo. Near the middle, scale and offset snap to the fit and fill scales and to the
// centre; sizes and origins are rounded to whole points, halves away from zero, in single
// precision.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

class SquareCrop {
public:
    static constexpr double kCentreSnap = 15;       // points
    static constexpr double kScaleSnap = 0.0285;
    static constexpr double kMinScale = 0.1;
    static constexpr double kMaxScale = 2.5;

    SquareCrop(double side, QSizeF photo) : side_(side), photo_(photo) {}

    double side() const { return side_; }
    double fillScale() const { return 1.0; }
    double fitScale() const;
    QSizeF sizeForScale(double scale) const;
    QPointF centeredOrigin(QSizeF size) const;

    // The frame of the photo in the square for a scale and an offset, after the snaps.
    // The snapped values are for display only: callers keep what they asked for.
    QRectF frameFor(double scale, QPointF offset) const;
    // A pinch that has reached gestureScale (1 at its start) from lastScale.
    static double pinchScale(double lastScale, double gestureScale);
    // The offset moved by a pan, clamped to half the side plus a third of the shown photo.
    QPointF pannedOffset(QPointF offset, QPointF translation, QSizeF shownSize) const;
    // Fill becomes fit, anything else fill.
    double doubleTapScale(double lastScale) const;
    // The square in the photo's own pixels for a scale and an offset, snapped as frameFor
    // shows them but not rounded: its side is the photo's shorter side / scale.
    QRectF squareInPhoto(double scale, QPointF offset) const;
    // The side in pixels of the rendered square: the square's side in the photo's pixels, so
    // that the photo keeps its resolution, at most the photo's shorter side (a square that
    // holds more shows background beside the photo); at least 1.
    int outputSide(double scale, QPointF offset) const;

private:
    static double roundPoint(double value);
    // The snaps near the middle, applied to a scale and an offset.
    void snap(double& scale, double& x, double& y) const;

    double side_;
    QSizeF photo_;
};
