/*
 * Maps points, sizes and rectangles from detector coordinates into image coordinates by flipping
 * or swapping axes for each orientation code. The mapped values are then divided by the image size
 * to give fractions, which are multiplied by a view size. The face wrappers apply these three
 * steps to a feature's eyes, mouth and bounds.
 */
#include "UIImageOrientation.h"

namespace UIImageOrientation {

QPointF pointForImage(const FaceImage& image, const QPointF& p)
{
    const double W = image.size.width(), H = image.size.height();
    switch (image.orientation) {
    // The upright case flips only the y axis. For H 100, (10, 20) maps to (10, 80).
    case 0: return {p.x(), H - p.y()};
    case 1: return {W - p.x(), p.y()};
    // Codes 2, 3, 6 and 7 swap x and y. W and H remain the image's own size.
    case 2: return {W - p.y(), H - p.x()};
    case 3: return {p.y(), p.x()};
    case 4: return {W - p.x(), H - p.y()};
    case 5: return {p.x(), p.y()};
    case 6: return {W - p.y(), p.x()};
    case 7: return {p.y(), H - p.x()};
    // An unknown code is treated like code 3.
    default: return {p.y(), p.x()};
    }
}

QSizeF sizeForImage(const FaceImage& image, const QSizeF& s)
{
    switch (image.orientation) {
    // Sizes swap width and height only where the point mapping swaps axes.
    case 2: case 3: case 6: case 7: return s.transposed();
    default: return s;
    }
}

QRectF boundsForImage(const FaceImage& image, const QRectF& bounds)
{
    const QPointF p = pointForImage(image, bounds.topLeft());
    const QSizeF s = sizeForImage(image, bounds.size());
    switch (image.orientation) {
    // The source's top-left corner lands on a different corner after a flip, so the size is
    // subtracted on each flipped axis. For bounds (10, 20, 30, 40) with H 100, the result is (10,
    // 40, 30, 40).
    case 0: return {QPointF(p.x(), p.y() - s.height()), s};
    case 1: return {QPointF(p.x() - s.width(), p.y()), s};
    case 2: return {QPointF(p.x() - s.width(), p.y() - s.height()), s};
    case 3: return {p, s};
    case 4: return {QPointF(p.x() - s.width(), p.y() - s.height()), s};
    case 5: return {p, s};
    case 6: return {QPointF(p.x() - s.width(), p.y()), s};
    case 7: return {QPointF(p.x(), p.y() - s.height()), s};
    default: return {p, s};
    }
}

QPointF normalizedPointForImage(const FaceImage& image, const QPointF& point)
{
    const QPointF p = pointForImage(image, point);
    // The result is a fraction of the image's width and height, between 0 and 1 for points inside
    // the image.
    return {p.x() / image.size.width(), p.y() / image.size.height()};
}

QSizeF normalizedSizeForImage(const FaceImage& image, const QSizeF& size)
{
    const QSizeF s = sizeForImage(image, size);
    return {s.width() / image.size.width(), s.height() / image.size.height()};
}

QRectF normalizedBoundsForImage(const FaceImage& image, const QRectF& bounds)
{
    const QRectF r = boundsForImage(image, bounds);
    return {r.x() / image.size.width(), r.y() / image.size.height(), r.width() / image.size.width(),
            r.height() / image.size.height()};
}

// These scale normalized values by the view size without any offset, so they assume the view shows
// the whole image from its origin.
QPointF pointInView(const QSizeF& view, const QPointF& p) { return {p.x() * view.width(), p.y() * view.height()}; }
QSizeF sizeInView(const QSizeF& view, const QSizeF& s) { return {s.width() * view.width(), s.height() * view.height()}; }
QRectF boundsInView(const QSizeF& view, const QRectF& r) { return {pointInView(view, r.topLeft()), sizeInView(view, r.size())}; }

QPointF leftEyePositionForImage(const FaceFeature& f, const FaceImage& i) { return pointForImage(i, f.leftEyePosition); }
QPointF rightEyePositionForImage(const FaceFeature& f, const FaceImage& i) { return pointForImage(i, f.rightEyePosition); }
QPointF mouthPositionForImage(const FaceFeature& f, const FaceImage& i) { return pointForImage(i, f.mouthPosition); }
QRectF boundsForImage(const FaceFeature& f, const FaceImage& i) { return boundsForImage(i, f.bounds); }

QPointF normalizedLeftEyePositionForImage(const FaceFeature& f, const FaceImage& i) { return normalizedPointForImage(i, f.leftEyePosition); }
QPointF normalizedRightEyePositionForImage(const FaceFeature& f, const FaceImage& i) { return normalizedPointForImage(i, f.rightEyePosition); }
QPointF normalizedMouthPositionForImage(const FaceFeature& f, const FaceImage& i) { return normalizedPointForImage(i, f.mouthPosition); }
QRectF normalizedBoundsForImage(const FaceFeature& f, const FaceImage& i) { return normalizedBoundsForImage(i, f.bounds); }

// The view forms are the detector mapping, then normalization, then scaling to the view.
QPointF leftEyePositionForImage(const FaceFeature& f, const FaceImage& i, const QSizeF& v) { return pointInView(v, normalizedLeftEyePositionForImage(f, i)); }
QPointF rightEyePositionForImage(const FaceFeature& f, const FaceImage& i, const QSizeF& v) { return pointInView(v, normalizedRightEyePositionForImage(f, i)); }
QPointF mouthPositionForImage(const FaceFeature& f, const FaceImage& i, const QSizeF& v) { return pointInView(v, normalizedMouthPositionForImage(f, i)); }
QRectF boundsForImage(const FaceFeature& f, const FaceImage& i, const QSizeF& v) { return boundsInView(v, normalizedBoundsForImage(f, i)); }

} // namespace UIImageOrientation
