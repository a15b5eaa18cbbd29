/*
 * Turns Graphics View mouse, wheel and touch events and native pinch gestures into calls of the
 * sink with a touch identifier, a down flag and a position. The left button becomes touch 1, and
 * platform touches keep their own identifiers shifted past the synthetic ones. Middle-button
 * drags, Ctrl+wheel, pixel wheel scrolls and native pinches all move one pair of synthetic
 * fingers, 2 and 3, set either side of centre_ at spread_. pairDown_ holds the pair down through a
 * middle drag or native pinch; while it is set, wheel gestures and a second begin are dropped.
 */
#include "kit/TouchRouter.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QTouchEvent>
#include <algorithm>
#include <cmath>

namespace kit {

bool TouchRouter::routeSceneEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::GraphicsSceneMousePress:
    case QEvent::GraphicsSceneMouseMove:
    case QEvent::GraphicsSceneMouseRelease: {
        auto* mouse = static_cast<QGraphicsSceneMouseEvent*>(event);
        const bool press = event->type() == QEvent::GraphicsSceneMousePress;
        const bool release = event->type() == QEvent::GraphicsSceneMouseRelease;
        // Which button: the one that changed, or for a move the one held.
        const Qt::MouseButtons buttons = (press || release) ? Qt::MouseButtons(mouse->button()) : mouse->buttons();
        // Left is tested first, so a move with left and middle held goes only to the mouse touch.
        if (buttons & Qt::LeftButton) {
            if (press) mousePressed(mouse->pos());
            else if (release) mouseReleased(mouse->pos());
            else mouseMoved(mouse->pos());
            return true;
        }
        if (buttons & Qt::MiddleButton) {
            if (press) panPressed(mouse->pos());
            else if (release) panReleased();
            else panMoved(mouse->pos());
            return true;
        }
        // Other buttons are left for the caller to handle.
        return false;
    }
    case QEvent::GraphicsSceneWheel: {
        auto* wheel = static_cast<QGraphicsSceneWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            // One notch up (delta 120) gives factor 1.1, one down gives about 0.909.
            wheelPinch(wheel->pos(), wheelPinchFactor(wheel->delta()));
        } else if (!wheel->pixelDelta().isNull()) {
            wheelPan(wheel->pos(), QPointF(wheel->pixelDelta()));   // a two-finger trackpad scroll
        } else {
            // One 120-unit notch pans by 30, with the sign of the delta.
            const QPointF step = wheel->orientation() == Qt::Horizontal ? QPointF(wheel->delta() / 4.0, 0)
                                                                        : QPointF(0, wheel->delta() / 4.0);
            wheelPan(wheel->pos(), step);
        }
        return true;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(event);
        for (const QEventPoint& point : touch->points()) {
            // Skipping unchanged points keeps them from being reported again as moves.
            if (point.state() == QEventPoint::Stationary) continue;
            // A cancel lifts every point it carries.
            const bool down = point.state() != QEventPoint::Released && event->type() != QEvent::TouchCancel;
            touchPoint(point.id(), down, point.position());
        }
        return true;
    }
    default:
        return false;
    }
}

void TouchRouter::routeNativePinch(Qt::NativeGestureType type, double value, QPointF itemPos)
{
    switch (type) {
    case Qt::BeginNativeGesture: pinchBegan(itemPos); break;
    case Qt::ZoomNativeGesture: pinchUpdated(value); break;
    case Qt::EndNativeGesture: pinchEnded(); break;
    default: break;
    }
}

double TouchRouter::wheelPinchFactor(int angleDelta)
{
    // 240 gives 1.21 and 0 gives 1, and the result is always positive.
    return std::pow(1.1, angleDelta / 120.0);
}

// A move reports down too, since down means went down or moved.
void TouchRouter::mousePressed(QPointF pos) { sink_(kMouseTouch, true, pos); }
void TouchRouter::mouseMoved(QPointF pos) { sink_(kMouseTouch, true, pos); }
void TouchRouter::mouseReleased(QPointF pos) { sink_(kMouseTouch, false, pos); }

void TouchRouter::touchPoint(int platformId, bool down, QPointF pos)
{
    // Going through uint32_t keeps a negative identifier such as -1 from sign-extending, and the
    // base of 16 keeps real ids above 1 to 3.
    sink_(kRealTouchBase + uintptr_t(uint32_t(platformId)), down, pos);
}

void TouchRouter::emitPair(bool down)
{
    // Centre (100,50) with spread 60 puts the fingers at (40,50) and (160,50).
    sink_(kPinchTouchA, down, centre_ - QPointF(spread_, 0));
    sink_(kPinchTouchB, down, centre_ + QPointF(spread_, 0));
}

void TouchRouter::panPressed(QPointF pos)
{
    centre_ = pos;
    // The spread is reset so a pan keeps its fingers 120 apart, whatever a pinch left.
    spread_ = kFingerOffset;
    pairDown_ = true;
    emitPair(true);
}

void TouchRouter::panMoved(QPointF pos)
{
    if (!pairDown_) return;
    centre_ = pos;
    emitPair(true);
}

void TouchRouter::panReleased()
{
    if (!pairDown_) return;
    pairDown_ = false;
    emitPair(false);
}

void TouchRouter::wheelPinch(QPointF pos, double factor)
{
    // A whole pinch in one call: down at spread 60, moved to 60×factor (66 for 1.1), lifted there.
    if (pairDown_ || factor <= 0) return;
    centre_ = pos;
    spread_ = kFingerOffset;
    emitPair(true);
    spread_ = kFingerOffset * factor;
    emitPair(true);
    emitPair(false);
}

void TouchRouter::wheelPan(QPointF pos, QPointF delta)
{
    if (pairDown_) return;
    centre_ = pos;
    spread_ = kFingerOffset;
    emitPair(true);
    // The pair moves by delta and lifts at once, so pairDown_ is never set.
    centre_ = pos + delta;
    emitPair(true);
    emitPair(false);
}

void TouchRouter::pinchBegan(QPointF pos)
{
    if (pairDown_) return;
    centre_ = pos;
    spread_ = kFingerOffset;
    pairDown_ = true;
    emitPair(true);
}

void TouchRouter::pinchUpdated(double scaleDelta)
{
    if (!pairDown_) return;
    // Relative update: spread 60 and delta 0.1 give 66; delta -1.5 gives 1, the floor that keeps
    // the fingers apart.
    spread_ = std::max(1.0, spread_ * (1.0 + scaleDelta));
    emitPair(true);
}

void TouchRouter::pinchEnded()
{
    // Lifts the pair, which also ends a middle drag if one holds it.
    panReleased();
}

} // namespace kit
