/*
 * Works out the square crop's geometry in points: how large the photo is drawn for a scale, where
 * it lies for an offset from the centre, how pinches and pans change scale and offset, and which
 * part of the photo the square covers. At scale 1 the photo's shorter side spans the square's
 * side. frameFor and squareInPhoto both pass scale and offset through snap first, so the frame
 * shown and the pixels rendered agree.
 */
#include "SquareCrop.h"

#include <algorithm>
#include <cmath>

double SquareCrop::roundPoint(double value)
{
    return double(std::round(float(value)));
}

double SquareCrop::fitScale() const
{
    const double shorter = std::min(photo_.width(), photo_.height());
    const double longer = std::max(photo_.width(), photo_.height());
    // A 4000 × 3000 photo gives 0.75; an empty photo gives 1.
    return longer > 0 ? shorter / longer : 1.0;
}

QSizeF SquareCrop::sizeForScale(double scale) const
{
    const double shorter = std::min(photo_.width(), photo_.height());
    if (shorter <= 0) return QSizeF();
    // Side 300, scale 1, photo 4000 × 3000: k = 0.1, size 400 × 300. An empty photo gives an empty
    // size.
    const double k = side_ * scale / shorter;
    return QSizeF(roundPoint(k * photo_.width()), roundPoint(k * photo_.height()));
}

QPointF SquareCrop::centeredOrigin(QSizeF size) const
{
    return QPointF(roundPoint((side_ - size.width()) / 2), roundPoint((side_ - size.height()) / 2));
}

void SquareCrop::snap(double& s, double& x, double& y) const
{
    // Near the centre and not enlarged past 1, the offset is zeroed and the scale snaps to fit or
    // fill; fill is checked last, so it wins when both are near.
    if (std::abs(x) < kCentreSnap && std::abs(y) < kCentreSnap && s <= 1.0) {
        x = 0;
        y = 0;
        if (std::abs(fitScale() - s) < kScaleSnap) s = fitScale();
        if (std::abs(fillScale() - s) < kScaleSnap) s = fillScale();
    }
    // At the fill scale the shorter side exactly spans the square, so that axis's offset snaps to
    // 0 when it is near.
    if (s == fillScale()) {
        if (std::abs(x) < kCentreSnap && photo_.width() < photo_.height()) x = 0;
        if (std::abs(y) < kCentreSnap && photo_.width() > photo_.height()) y = 0;
    }
}

QRectF SquareCrop::frameFor(double scale, QPointF offset) const
{
    double s = scale;
    double x = offset.x(), y = offset.y();
    snap(s, x, y);
    const QSizeF size = sizeForScale(s);
    return QRectF(centeredOrigin(size) + QPointF(x, y), size);
}

double SquareCrop::pinchScale(double lastScale, double gestureScale)
{
    // Additive, not multiplicative: from 1.0, a gesture of 1.5 gives 1.5, clamped to
    // kMinScale..kMaxScale.
    return std::clamp(lastScale + (gestureScale - 1.0), kMinScale, kMaxScale);
}

QPointF SquareCrop::pannedOffset(QPointF offset, QPointF translation, QSizeF shownSize) const
{
    const QPointF moved = offset + translation;
    // The offset may reach half the square plus a third of the photo's drawn size on each axis.
    const double limitX = side_ / 2 + shownSize.width() / 3;
    const double limitY = side_ / 2 + shownSize.height() / 3;
    return QPointF(std::clamp(moved.x(), -limitX, limitX), std::clamp(moved.y(), -limitY, limitY));
}

double SquareCrop::doubleTapScale(double lastScale) const
{
    // An exact comparison: any scale other than the fill scale goes to fill, and fill goes to fit.
    return lastScale == fillScale() ? fitScale() : fillScale();
}

QRectF SquareCrop::squareInPhoto(double scale, QPointF offset) const
{
    double s = scale;
    double x = offset.x(), y = offset.y();
    snap(s, x, y);
    const double shorter = std::min(photo_.width(), photo_.height());
    if (shorter <= 0 || s <= 0) return QRectF();
    // Photo pixels a point, and where the photo's corner lies in the square (points).
    const double perPoint = shorter / (side_ * s);
    const double left = (side_ - photo_.width() / perPoint) / 2 + x;
    const double top = (side_ - photo_.height() / perPoint) / 2 + y;
    return QRectF(-left * perPoint, -top * perPoint, side_ * perPoint, side_ * perPoint);
}

int SquareCrop::outputSide(double scale, QPointF offset) const
{
    const double shorter = std::min(photo_.width(), photo_.height());
    const double inPhoto = squareInPhoto(scale, offset).width();
    // The square's width in photo pixels, capped at the photo's shorter side and never below 1.
    return int(std::max(1.0, std::round(std::min(inPhoto, shorter))));
}
