#pragma once
// Turns the raw touch events of the editor's view into the few gestures the engine uses:
// one finger's press, moves (once it has left a small slop circle), lift and tap, and a
// two-finger pinch-and-pan. At most two touches are tracked. Positions are view pixels.

#include <cstdint>

class TouchController {
public:
    class TouchControllerListener {
    public:
        virtual ~TouchControllerListener() = default;
        // A single touch's first event, with its start position.
        virtual void onTouchBegan(float x, float y) = 0;
        // Every down event of a single touch once it has left the slop circle.
        virtual void onTouchMoved(float x, float y) = 0;
        // A touch that sent onTouchBegan is lifted, with its last position.
        virtual void onTouchEnded(float x, float y) = 0;
        // Never sent.
        virtual void onReserved() {}
        // Every down event while two touches are held: the centre, its change since the
        // previous event, and the change of the finger distance relative to its start.
        virtual void onPinch(float cx, float cy, float dx, float dy, float scaleDelta) = 0;
        // A touch that never left the slop is lifted while no other touch is held.
        virtual void onTap(float x, float y) = 0;
    };

    TouchController() = default;
    virtual ~TouchController() = default;

    void setListener(TouchControllerListener* listener) { listener_ = listener; }
    TouchControllerListener* listener() const { return listener_; }

    // `down` is true for a touch that went down or moved, false for one that lifted.
    // `id` identifies the touch while it lasts; 0 is not a valid identifier.
    void handleTouch(uintptr_t id, bool down, float x, float y);
    // Forgets both touches (the touches were cancelled).
    void reset();

    // How many touches took part in the latest event: 0, 1 or 2.
    int state() const { return state_; }

private:
    struct TouchPoint {
        uintptr_t id = 0; // 0 marks a free slot
        float startX = 0, startY = 0;
        float previousX = 0, previousY = 0;
        float x = 0, y = 0;
        bool moved = false;
        bool beganSent = false;
        bool pinched = false;
    };

    void pinch(bool starting);
    void singleTouch(TouchPoint& touch);

    TouchControllerListener* listener_ = nullptr; // not owned
    int32_t state_ = 0;
    float slop_ = 10.0f;
    float startDistance_ = 0, distance_ = 0, previousDistance_ = 0;
    float centreX_ = 0, centreY_ = 0;
    float startCentreX_ = 0, startCentreY_ = 0;
    float previousCentreX_ = 0, previousCentreY_ = 0;
    TouchPoint touches_[2];
};
