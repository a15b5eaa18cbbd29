/*
 * Draws one image scaled to cover the whole view, centred, with the overflow cut off by the view's
 * bounds.
 */
#include "AspectFillImageView.h"

#include <QPainter>

AspectFillImageView::AspectFillImageView(const QImage& image, const QColor& background, QGraphicsItem* parent)
    : kit::View(parent), image_(image)
{
    // Clipping is on and touches are off, so nothing drawn outside the bounds shows and touches
    // pass through to what lies behind.
    setBackgroundColor(background);
    setClipsToBounds(true);
    setUserInteractionEnabled(false);
    setAcceptedMouseButtons(Qt::NoButton);
}

void AspectFillImageView::setImage(const QImage& image)
{
    image_ = image;
    // update() schedules the repaint, because paint reads image_ each time.
    update();
}

void AspectFillImageView::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    kit::View::paint(painter, option, widget);
    if (image_.isNull()) return;
    // Covering keeps the aspect ratio and fills both sides; for example a 400 x 200 image in a 100
    // x 100 view scales to 200 x 100 and starts at x = -50, so 50 points are cut off each side.
    const QSizeF fill = QSizeF(image_.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(QPointF((size().width() - fill.width()) / 2, (size().height() - fill.height()) / 2), fill);
    // save and restore keep the clip and smoothing hint from reaching anything painted after this
    // view.
    painter->save();
    painter->setClipRect(bounds());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image_);
    painter->restore();
}
