/*
 * Paints the layer tree. frame and setFrame turn the stored size and centre into and from
 * rectangles. render paints a layer in a fixed order: background, clipped contents and sublayers,
 * then the border. Each sublayer is placed by moving the painter to its centre, turning it and
 * stepping back half its size. renderLayerImage applies the same placement to the root layer
 * inside an image of the root's frame size.
 */
#include "WatermarkLayer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <algorithm>
#include <cmath>

QRectF WMLayer::frame() const
{
    const QRectF bounds(center_ - QPointF(size_.width() / 2, size_.height() / 2), size_);
    // Example: a 100 by 20 layer centred at (50, 10) and turned 90 degrees has the frame (40, -40,
    // 20, 100).
    if (rotation_ == 0) return bounds;
    QTransform turn;
    turn.translate(center_.x(), center_.y());
    turn.rotate(rotation_);
    turn.translate(-center_.x(), -center_.y());
    return turn.mapRect(bounds);
}

void WMLayer::setFrame(const QRectF& frame)
{
    size_ = frame.size();
    // Rotation is left as it is: the rectangle is taken as the unrotated bounds.
    center_ = frame.center();
}

void WMLayer::render(QPainter& painter) const
{
    const QRectF bounds(QPointF(0, 0), size_);
    QPainterPath shape;
    shape.addRoundedRect(bounds, cornerRadius, cornerRadius);

    painter.save();
    if (backgroundColor.isValid() && backgroundColor.alpha() > 0) painter.fillPath(shape, backgroundColor);

    // This inner save scopes the clip, so the border drawn afterwards is not clipped away.
    painter.save();
    if (masksToBounds) painter.setClipPath(shape, Qt::IntersectClip);
    drawContents(painter);
    for (const auto& child : sublayers_) {
        painter.save();
        painter.translate(child->center_);
        painter.rotate(child->rotation_);
        // After this step the painter's origin is at the child's top-left corner, which is what
        // render expects.
        painter.translate(-child->size_.width() / 2, -child->size_.height() / 2);
        child->render(painter);
        painter.restore();
    }
    painter.restore();

    if (borderWidth > 0) {
        // The border lies inside the bounds, as on the phone's layers.
        const double inset = borderWidth / 2;
        QPainterPath ring;
        const double radius = std::max(0.0, cornerRadius - inset);
        ring.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), radius, radius);
        painter.setPen(QPen(borderColor, borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(ring);
    }
    painter.restore();
}

void WMLayer::drawContents(QPainter& painter) const
{
    if (contents.isNull()) return;
    QRectF target(QPointF(0, 0), size_);
    if (contentsGravity == Gravity::ResizeAspect) {
        // ResizeAspect fits the whole image and centres it: a 100 by 50 picture in a 60 by 60
        // layer is drawn 60 by 30 at y = 15. Resize stretches it to the bounds.
        const QSizeF fitted = QSizeF(contents.size()).scaled(size_, Qt::KeepAspectRatio);
        target = QRectF(QPointF((size_.width() - fitted.width()) / 2, (size_.height() - fitted.height()) / 2), fitted);
    }
    painter.drawImage(target, contents);
}

QFont WMTextLayer::spacedFont(const WMTextStyle& style)
{
    QFont font = style.font;
    // A kerning of zero leaves the font's own spacing untouched.
    if (style.kerning != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, style.kerning);
    return font;
}

void WMTextLayer::drawContents(QPainter& painter) const
{
    const QFont font = spacedFont(style_);
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(text_);
    double x = 0;
    // The text is not clipped: with right or centre alignment, text wider than the layer starts at
    // a negative x.
    if (alignment_ & Qt::AlignHCenter) x = (size().width() - width) / 2;
    else if (alignment_ & Qt::AlignRight) x = size().width() - width;
    painter.setFont(font);
    painter.setPen(style_.color);
    // A baseline at the ascent puts the top of the line at the top of the bounds.
    painter.drawText(QPointF(x, metrics.ascent()), text_);
}

QImage renderLayerImage(const WMLayer& layer, double scale, bool highQuality)
{
    const QRectF frame = layer.frame();
    // Each side is rounded up and kept at least 1 pixel: a 100.2 by 40 frame at scale 2 gives 201
    // by 80.
    const QSize pixels(std::max(1, int(std::ceil(frame.width() * scale))), std::max(1, int(std::ceil(frame.height() * scale))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // With the device pixel ratio set to the scale, the painter works in points while the image
    // holds scale-times as many pixels.
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, highQuality);
    // The layer's own rotation turns it within its frame.
    painter.translate(frame.width() / 2, frame.height() / 2);
    painter.rotate(layer.rotation());
    // This moves the rotated bounds into the middle of the frame box, so a rotated root layer fits
    // the image.
    painter.translate(-layer.size().width() / 2, -layer.size().height() / 2);
    layer.render(painter);
    return image;
}
