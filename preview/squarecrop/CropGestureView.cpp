/*
 * Turns input over the dimmed crop guide into callbacks: a drag becomes pan steps, a double click
 * a double tap, and Ctrl + wheel or a native trackpad pinch becomes a pinch whose Began, Changed
 * and Ended phases carry the scale accumulated since it began. It paints its background colour
 * everywhere but the hole, while its shape is its whole bounds, so it takes input over the hole
 * too. A wheel pinch has no end event, so a single-shot timer, restarted by each notch, ends it
 * after 250 ms without a notch.
 */
#include "CropGestureView.h"

#include <QGraphicsSceneWheelEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

CropGestureView::CropGestureView(QRectF hole, Handlers handlers, QGraphicsItem* parent)
    : kit::View(parent), hole_(hole), handlers_(std::move(handlers))
{
    wheelRest_.setSingleShot(true);
    wheelRest_.setInterval(250);
    connect(&wheelRest_, &QTimer::timeout, this, [this] { endPinch(); });
}

QPainterPath CropGestureView::shape() const
{
    QPainterPath path;
    path.addRect(bounds());
    return path;
}

void CropGestureView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    QPainterPath dimmed;
    // Odd-even filling leaves the hole, which lies inside the bounds, unpainted.
    dimmed.setFillRule(Qt::OddEvenFill);
    dimmed.addRect(bounds());
    dimmed.addRect(hole_);
    painter->fillPath(dimmed, backgroundColor());
}

void CropGestureView::touchesBegan(const QPointF& pos)
{
    last_ = pos;
}

void CropGestureView::touchesMoved(const QPointF& pos)
{
    const QPointF step = pos - last_;
    last_ = pos;
    if (handlers_.pan) handlers_.pan(step);
}

void CropGestureView::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    if (handlers_.doubleTap) handlers_.doubleTap();
}

void CropGestureView::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    event->accept();
    // One notch (120) scales by a tenth.
    pinchStep(std::pow(1.1, event->delta() / 120.0));
    wheelRest_.start();
}

void CropGestureView::nativePinch(Qt::NativeGestureType type, double value)
{
    if (type == Qt::ZoomNativeGesture) pinchStep(1.0 + value);
    else if (type == Qt::EndNativeGesture) endPinch();
}

void CropGestureView::pinchStep(double factor)
{
    // The first step of a pinch reports Began, every later one Changed.
    const bool began = !pinching_;
    pinching_ = true;
    pinchScale_ *= factor;
    if (handlers_.pinch) handlers_.pinch(began ? Phase::Began : Phase::Changed, pinchScale_);
}

void CropGestureView::endPinch()
{
    if (!pinching_) return;
    pinching_ = false;
    if (handlers_.pinch) handlers_.pinch(Phase::Ended, pinchScale_);
    // Reset after Ended is reported, so the next pinch starts from 1 again.
    pinchScale_ = 1.0;
}
