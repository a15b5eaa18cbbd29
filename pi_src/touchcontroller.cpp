#include "touchcontroller.h"

#include <cmath>

namespace {

float distanceBetween(float x0, float y0, float x1, float y1)
{
    return std::hypot(x1 - x0, y1 - y0);
}

} // namespace

void TouchController::handleTouch(uintptr_t id, bool down, float x, float y)
{
    if (id == 0) return;

    TouchPoint* touch = nullptr;
    for (TouchPoint& slot : touches_)
        if (slot.id == id) touch = &slot;

    if (!touch) {
        // The lift of a touch we do not hold (a third finger, or one forgotten by reset)
        // takes no slot: it would otherwise report a tap nobody made.
        if (!down) return;
        for (TouchPoint& slot : touches_) {
            if (slot.id == 0) {
                touch = &slot;
                break;
            }
        }
        if (!touch) return; // a third finger is never tracked
        *touch = TouchPoint();
        touch->id = id;
        touch->startX = x;
        touch->startY = y;
    }

    touch->previousX = touch->x;
    touch->previousY = touch->y;
    touch->x = x;
    touch->y = y;

    if (down) {
        const int32_t oldState = state_;
        state_ = (touches_[0].id != 0 ? 1 : 0) + (touches_[1].id != 0 ? 1 : 0);
        if (state_ == 2)
            pinch(oldState != 2);
        else
            singleTouch(*touch);
        return;
    }

    const bool moved = touch->moved;
    const bool beganSent = touch->beganSent;
    touch->id = 0;
    // A lift ends any pinch: the next pair of touches starts a new one with fresh distances
    // and centre, instead of continuing from the old pair's and jumping.
    state_ = (touches_[0].id != 0 ? 1 : 0) + (touches_[1].id != 0 ? 1 : 0);
    if (!listener_) return;
    if (!moved && touches_[0].id == 0 && touches_[1].id == 0) listener_->onTap(x, y);
    if (beganSent) listener_->onTouchEnded(x, y);
}

void TouchController::reset()
{
    touches_[0].id = 0;
    touches_[1].id = 0;
    state_ = 0;
}

void TouchController::pinch(bool starting)
{
    TouchPoint& a = touches_[0];
    TouchPoint& b = touches_[1];
    a.moved = b.moved = true;

    previousDistance_ = distance_;
    distance_ = distanceBetween(a.x, a.y, b.x, b.y);
    previousCentreX_ = centreX_;
    previousCentreY_ = centreY_;
    centreX_ = (a.x + b.x) * 0.5f;
    centreY_ = (a.y + b.y) * 0.5f;
    if (starting) {
        startDistance_ = previousDistance_ = distance_;
        startCentreX_ = previousCentreX_ = centreX_;
        startCentreY_ = previousCentreY_ = centreY_;
    }

    // Two fingers that start (almost) on the same spot give no usable scale reference.
    const float scaleDelta = startDistance_ < 1.0f ? 0.0f : (distance_ - previousDistance_) / startDistance_;
    if (listener_)
        listener_->onPinch(centreX_, centreY_, centreX_ - previousCentreX_, centreY_ - previousCentreY_, scaleDelta);

    a.pinched = b.pinched = true;
}

void TouchController::singleTouch(TouchPoint& touch)
{
    if (!touch.moved) {
        if (!touch.beganSent && !touch.pinched) {
            if (listener_) listener_->onTouchBegan(touch.startX, touch.startY);
            touch.beganSent = true;
        }
        if (distanceBetween(touch.startX, touch.startY, touch.x, touch.y) > slop_) touch.moved = true;
    }
    if (touch.moved && !touch.pinched && listener_) listener_->onTouchMoved(touch.x, touch.y);
}
