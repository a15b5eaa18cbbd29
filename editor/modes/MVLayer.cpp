/*
 * Draws a rounded, shadowed, optionally bordered and pictured rectangle for the editor's controls.
 * roundedPath builds the outline that paint uses for the fill, the image clip, each shadow ring
 * and, inset, the border. The setters only store a value and repaint. setShadow also announces a
 * geometry change, because boundingRect grows by the shadow radius.
 */
#include "MVLayer.h"

#include <QPainter>
#include <algorithm>

QPainterPath roundedPath(const QRectF& rect, double radius, int corners)
{
    QPainterPath path;
    // The radius is limited to half the shorter side; for example, a 40 × 20 rect with radius 25
    // uses r = 10.
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    if (r <= 0 || corners == 0) {
        path.addRect(rect);
        return path;
    }
    // All four corners use Qt's rounded rect; otherwise the outline is traced clockwise from the
    // top-left, with each chosen corner as a quarter arc (negative sweeps run clockwise) and each
    // other corner as a sharp point.
    if (corners == MVLayer::AllCorners) {
        path.addRoundedRect(rect, r, r);
        return path;
    }
    const double d = 2 * r;
    const QRectF& b = rect;
    if (corners & MVLayer::TopLeft) {
        path.moveTo(b.left(), b.top() + r);
        path.arcTo(QRectF(b.left(), b.top(), d, d), 180, -90);
    } else {
        path.moveTo(b.topLeft());
    }
    if (corners & MVLayer::TopRight) {
        path.lineTo(b.right() - r, b.top());
        path.arcTo(QRectF(b.right() - d, b.top(), d, d), 90, -90);
    } else {
        path.lineTo(b.topRight());
    }
    if (corners & MVLayer::BottomRight) {
        path.lineTo(b.right(), b.bottom() - r);
        path.arcTo(QRectF(b.right() - d, b.bottom() - d, d, d), 0, -90);
    } else {
        path.lineTo(b.bottomRight());
    }
    if (corners & MVLayer::BottomLeft) {
        path.lineTo(b.left() + r, b.bottom());
        path.arcTo(QRectF(b.left(), b.bottom() - d, d, d), 270, -90);
    } else {
        path.lineTo(b.bottomLeft());
    }
    path.closeSubpath();
    return path;
}

MVLayer::MVLayer(QGraphicsItem* parent) : kit::View(parent)
{
    // Interaction is off and no mouse buttons are accepted, so touches fall through to the control
    // underneath.
    setUserInteractionEnabled(false);
    setAcceptedMouseButtons(Qt::NoButton);
}

void MVLayer::setCornerRadius(double radius, int corners)
{
    radius_ = radius;
    corners_ = corners;
    update();
}

void MVLayer::setBorder(double width, const QColor& color)
{
    borderWidth_ = width;
    borderColor_ = color;
    update();
}

void MVLayer::setShadow(double radius, double opacity)
{
    prepareGeometryChange();
    shadowRadius_ = radius;
    shadowOpacity_ = opacity;
    update();
}

void MVLayer::setImage(const QImage& image, bool stretch)
{
    image_ = image;
    stretch_ = stretch;
    update();
}

QRectF MVLayer::boundingRect() const
{
    // The bounds grow by the shadow radius so the outer shadow rings are not clipped.
    return bounds().adjusted(-shadowRadius_, -shadowRadius_, shadowRadius_, shadowRadius_);
}

void MVLayer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QPainterPath shape = roundedPath(bounds(), radius_, corners_);
    if (shadowRadius_ > 0 && shadowOpacity_ > 0) {
        // A soft shadow: rings growing outwards, each fainter than the one inside it.
        const int steps = std::max(1, int(shadowRadius_));
        painter->setPen(Qt::NoPen);
        // Rings are filled from the outermost inward and overlap, so the alpha builds up towards
        // the shape. For example, radius 7 and opacity 0.1 give 7 rings, whose alpha runs from 0.1
        // × (1/8) × 2/7 ≈ 0.004 (0 of 255) outside to 0.025 (6 of 255) for the innermost.
        for (int i = steps; i >= 1; --i) {
            const double grow = i;
            const double alpha = shadowOpacity_ * (1.0 - double(i) / (steps + 1)) * 2.0 / steps;
            painter->setBrush(QColor(0, 0, 0, std::clamp(int(alpha * 255), 0, 255)));
            painter->drawPath(roundedPath(bounds().adjusted(-grow, -grow, grow, grow), radius_ + grow, corners_));
        }
    }
    if (backgroundColor().alpha() > 0) painter->fillPath(shape, backgroundColor());
    if (!image_.isNull()) {
        painter->save();
        painter->setClipPath(shape, Qt::IntersectClip);
        if (stretch_) {
            painter->drawImage(bounds(), image_);
        } else {
            // The picture is shown at its point size; for example, 100 × 100 pixels at ratio 2
            // fills a centred 50 × 50-point area.
            const QSizeF pointSize = QSizeF(image_.size()) / image_.devicePixelRatio();
            const QRectF target(QPointF((size().width() - pointSize.width()) / 2, (size().height() - pointSize.height()) / 2),
                                pointSize);
            painter->drawImage(target, image_);
        }
        painter->restore();
    }
    if (borderWidth_ > 0) {
        painter->setPen(QPen(borderColor_, borderWidth_));
        painter->setBrush(Qt::NoBrush);
        // The outline is inset by half the pen width so the stroke stays inside the bounds, and
        // its radius shrinks by the same amount so it stays concentric with the fill.
        const double h = borderWidth_ / 2;
        painter->drawPath(roundedPath(bounds().adjusted(h, h, -h, -h), std::max(0.0, radius_ - h), corners_));
    }
}
