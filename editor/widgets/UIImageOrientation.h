#pragma once
// Face-detector coordinates (origin bottom left, in the unrotated sensor image) turned into
// image coordinates and view coordinates, for every image orientation.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

// A face found by a detector, in the detector's coordinates.
struct FaceFeature {
    QRectF bounds;
    QPointF leftEyePosition;
    QPointF rightEyePosition;
    QPointF mouthPosition;
};

// The image a face was found in: its size and orientation (0 up, 1 down, 2 left, 3 right,
// 4 up mirrored, 5 down mirrored, 6 left mirrored, 7 right mirrored).
struct FaceImage {
    QSizeF size;
    int orientation = 0;
};

namespace UIImageOrientation {

QPointF pointForImage(const FaceImage& image, const QPointF& point);
QSizeF sizeForImage(const FaceImage& image, const QSizeF& size);
QRectF boundsForImage(const FaceImage& image, const QRectF& bounds);

QPointF normalizedPointForImage(const FaceImage& image, const QPointF& point);
QSizeF normalizedSizeForImage(const FaceImage& image, const QSizeF& size);
QRectF normalizedBoundsForImage(const FaceImage& image, const QRectF& bounds);

QPointF pointInView(const QSizeF& viewSize, const QPointF& normalizedPoint);
QSizeF sizeInView(const QSizeF& viewSize, const QSizeF& normalizedSize);
QRectF boundsInView(const QSizeF& viewSize, const QRectF& normalizedBounds);

QPointF leftEyePositionForImage(const FaceFeature& face, const FaceImage& image);
QPointF rightEyePositionForImage(const FaceFeature& face, const FaceImage& image);
QPointF mouthPositionForImage(const FaceFeature& face, const FaceImage& image);
QRectF boundsForImage(const FaceFeature& face, const FaceImage& image);

QPointF normalizedLeftEyePositionForImage(const FaceFeature& face, const FaceImage& image);
QPointF normalizedRightEyePositionForImage(const FaceFeature& face, const FaceImage& image);
QPointF normalizedMouthPositionForImage(const FaceFeature& face, const FaceImage& image);
QRectF normalizedBoundsForImage(const FaceFeature& face, const FaceImage& image);

QPointF leftEyePositionForImage(const FaceFeature& face, const FaceImage& image, const QSizeF& viewSize);
QPointF rightEyePositionForImage(const FaceFeature& face, const FaceImage& image, const QSizeF& viewSize);
QPointF mouthPositionForImage(const FaceFeature& face, const FaceImage& image, const QSizeF& viewSize);
QRectF boundsForImage(const FaceFeature& face, const FaceImage& image, const QSizeF& viewSize);

} // namespace UIImageOrientation
