/*
 * Paints the stored image scaled until it covers the whole view, centred, with the overflowing
 * side clipped away. setImage only stores the image and schedules a repaint.
 */
#include "AspectFillImageView.h"

#include <QPainter>

void AspectFillImageView::setImage(const QImage& image)
{
    image_ = image;
    update();
}

void AspectFillImageView::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    kit::View::paint(painter, option, widget);
    if (image_.isNull() || bounds().isEmpty()) return;
    const QSizeF fill = QSizeF(image_.size()).scaled(bounds().size(), Qt::KeepAspectRatioByExpanding);
    // For example, a 400×200 image in 100×100 bounds scales to 200×100 and is drawn starting at x
    // = -50.
    const QRectF target(QPointF((bounds().width() - fill.width()) / 2, (bounds().height() - fill.height()) / 2), fill);
    painter->save();
    painter->setClipRect(bounds());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image_);
    painter->restore();
}
