/*
 * Draws the colour slider's gradient bar and reads colours back from what the control itself
 * renders. The constructor lays out the bar and knob once. Each finger move reaches
 * setColorForPoint through pointAt, which fixes the height, samples the colour there with
 * colorOfPoint, and paints and moves the knob.
 */
#include "MVAdjustColorSlider.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <cmath>

// The five gradient stops, top to bottom. The bar spaces them evenly at 0, 0.25, 0.5, 0.75 and 1
// of its height.
const QColor MVAdjustColorSlider::kStops[5] = {
    QColor(235, 214, 159), QColor(156, 107, 67), QColor(119, 79, 53), QColor(64, 32, 21), QColor(27, 28, 46),
};

void MVGradientLayer::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    QLinearGradient gradient(0, 0, 0, size().height());
    for (int i = 0; i < 5; ++i) gradient.setColorAt(i / 4.0, MVAdjustColorSlider::kStops[i]);
    // The base paint runs first so the shadow lies under the gradient fill.
    MVLayer::paint(painter, option, widget);   // the shadow
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(roundedPath(bounds(), cornerRadius(), AllCorners), gradient);
}

MVAdjustColorSlider::MVAdjustColorSlider(const QRectF& frame, QGraphicsItem* parent) : MVRailSlider(frame, parent)
{
    layoutControl();
}

void MVAdjustColorSlider::layoutControl()
{
    // Starts at rest, shifted beyond its place. The bar is inset 15 points at top and bottom,
    // hence the 30.
    setX(restX_ + kRestShift);
    const double w = size().width();
    const double h = size().height() - 30;

    colorGradients_ = new MVGradientLayer(this);
    // A 6-point bar centred across the width: with a width of 50 it sits at x 22.
    colorGradients_->setFrame(QRectF(std::round((w - 6) / 2), 15, 6, h));
    colorGradients_->setCornerRadius(4);
    colorGradients_->setShadow(7, 0.1);

    makeThumb(this, std::round((h - kKnobSide) / 2));
    thumb_->setBorder(8, Qt::white);
    thumb_->setScale(kRestKnobScale);

    refreshValue();
    thumb_->setZValue(1);   // the knob above the bar
}

QColor MVAdjustColorSlider::colorOfPoint(const QPointF& point)
{
    // The control's own tree drawn into one premultiplied pixel placed on the point.
    QImage pixel(1, 1, QImage::Format_RGBA8888_Premultiplied);
    pixel.fill(Qt::transparent);
    QPainter painter(&pixel);
    // Shifting the origin by minus the point puts that point of the control onto the single pixel
    // at 0,0.
    painter.translate(-point.x(), -point.y());
    QStyleOptionGraphicsItem option;
    const auto drawTree = [&](auto&& self, QGraphicsItem* item) -> void {
        if (!item->isVisible()) return;
        painter.save();
        // Each child is drawn with its scene transform taken relative to this control, so it lands
        // in the control's own coordinates. Children are painted after their parent in rising z,
        // so the knob (z 1) is drawn over the bar.
        if (item != this) painter.setTransform(item->sceneTransform() * sceneTransform().inverted(), true);
        painter.setOpacity(painter.opacity() * item->opacity());
        item->paint(&painter, &option, nullptr);
        painter.restore();
        QList<QGraphicsItem*> children = item->childItems();
        std::stable_sort(children.begin(), children.end(),
                         [](QGraphicsItem* a, QGraphicsItem* b) { return a->zValue() < b->zValue(); });
        for (QGraphicsItem* child : children) self(self, child);
    };
    drawTree(drawTree, this);
    painter.end();
    const uchar* p = pixel.constBits();
    // RGBA8888 keeps red, green, blue and alpha in that byte order, and the values stay
    // premultiplied.
    return QColor::fromRgbF(p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0);
}

void MVAdjustColorSlider::setColorForPoint(const QPointF& point)
{
    const double y = knobYForY(point.y(), gradientHeight());
    // Samples on the control's centre line, where the bar lies.
    const QColor color = colorOfPoint(QPointF(std::round(size().width() / 2), y));
    thumb_->setBackgroundColor(color);
    thumb_->setY(y - kKnobSide / 2);
}

