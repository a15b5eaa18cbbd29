/*
 * Paints one circle of the given radius: an optional fill first, then a stroke running clockwise
 * from nine o'clock for the clamped fraction strokeEnd.
 */
#include "RingLayer.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

RingLayer::RingLayer(double radius, double lineWidth, QGraphicsItem* parent)
    : QGraphicsObject(parent), radius_(radius), lineWidth_(lineWidth)
{
    // The ring takes no mouse buttons, so clicks reach whatever lies beneath it.
    setAcceptedMouseButtons(Qt::NoButton);
}

void RingLayer::setStrokeEnd(double end)
{
    strokeEnd_ = end;
    update();
}

void RingLayer::setStrokeColor(const QColor& color)
{
    strokeColor_ = color;
    update();
}

void RingLayer::setFillColor(const QColor& color)
{
    fillColor_ = color;
    update();
}

QRectF RingLayer::boundingRect() const
{
    // The margin of a full line width covers the pen, which reaches half a width outside the
    // circle, and also covers round caps.
    const double r = radius_ + lineWidth_;
    return QRectF(-r, -r, 2 * r, 2 * r);
}

void RingLayer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF circle(-radius_, -radius_, 2 * radius_, 2 * radius_);
    painter->setRenderHint(QPainter::Antialiasing);
    if (fillColor_.alpha() > 0) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(fillColor_);
        painter->drawEllipse(circle);
    }
    // Negative values draw nothing.
    const double end = std::clamp(strokeEnd_, 0.0, 1.0);
    if (end <= 0) return;
    QPen pen(strokeColor_, lineWidth_);
    pen.setCapStyle(roundCaps_ ? Qt::RoundCap : Qt::FlatCap);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // At 1 or more the whole ellipse is drawn, so there are no caps or seam. Below that, 0.25
    // gives a span of -1440, a quarter turn from nine to twelve o'clock.
    if (end >= 1.0) {
        painter->drawEllipse(circle);
        return;
    }
    // Qt counts angles anticlockwise from three o'clock in 1/16 degree: start at nine
    // o'clock and run clockwise on screen.
    painter->drawArc(circle, 180 * 16, -int(std::lround(end * 360 * 16)));
}
