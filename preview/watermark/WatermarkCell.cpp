/*
 * Shows one watermark preview in a gallery cell. setPreviewLayer takes ownership of a rendered
 * style, picks a scale that fits it into the cell and flattens it once into an image. paint then
 * draws that image centred, at the layer's size times the scale.
 */
#include "WatermarkCell.h"

#include "kit/Screen.h"

#include <QPainter>
#include <algorithm>

WatermarkCell::WatermarkCell(QGraphicsItem* parent) : kit::View(parent) {}

double WatermarkCell::fitScale(const QSizeF& content, const QSizeF& layer)
{
    // An empty or degenerate layer would divide by zero, so it keeps scale 1.
    if (layer.width() <= 0 || layer.height() <= 0) return 1;
    // Example: a 125 by 125 cell and a 200 by 50 layer give min(100/200, 100/50) = 0.5.
    return std::min((content.width() - 25) / layer.width(), (content.height() - 25) / layer.height());
}

void WatermarkCell::setPreviewLayer(std::unique_ptr<StyleBase> layer)
{
    previewLayer_ = std::move(layer);
    raster_ = QImage();
    if (previewLayer_) {
        scale_ = fitScale(size(), previewLayer_->frame().size());
        // A cell less than 25 points across gives a scale of zero or below; the 0.01 floor keeps
        // the raster from collapsing.
        raster_ = renderLayerImage(*previewLayer_, std::max(0.01, scale_) * kit::Screen::scale());
    }
    update();
}

void WatermarkCell::setBounds(const QRectF& rect)
{
    // Only the size changes: scale_ and raster_ stay as the last setPreviewLayer made them, and
    // only paint's centring uses the new size.
    setSize(rect.size());
}

void WatermarkCell::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    kit::View::paint(painter, option, widget);
    if (raster_.isNull() || !previewLayer_) return;
    // The raster was drawn at scale_ times the screen scale, so drawing it at the layer size times
    // scale_ in points maps about one image pixel to one device pixel.
    const QSizeF shown = previewLayer_->frame().size() * scale_;
    const QRectF target(QPointF((size().width() - shown.width()) / 2, (size().height() - shown.height()) / 2), shown);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, raster_);
}
