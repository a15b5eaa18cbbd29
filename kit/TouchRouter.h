#pragma once
// Turns desktop input into the raw touches the engine's touch controller expects: a
// touch identifier (never 0), whether the touch is down (went down or moved) or lifted,
// and its position in the view.
//
// - The left mouse button is touch 1.
// - Real touch points keep their own identifiers (offset so they never meet the others).
// - A desktop pinch (Ctrl + wheel, or a trackpad pinch) about the cursor, and a pan
//   (middle-button drag, or a two-finger trackpad scroll) become two-touch sequences.

#include <QPointF>
#include <Qt>
#include <cstdint>
#include <functional>

class QEvent;
class QGraphicsItem;

namespace kit {

class TouchRouter {
public:
    using Sink = std::function<void(uintptr_t touchId, bool down, QPointF position)>;

    static constexpr uintptr_t kMouseTouch = 1;
    static constexpr uintptr_t kPinchTouchA = 2;
    static constexpr uintptr_t kPinchTouchB = 3;
    static constexpr uintptr_t kRealTouchBase = 16;
    // Half the distance between the two synthetic fingers at the start of a gesture.
    static constexpr double kFingerOffset = 60.0;

    explicit TouchRouter(Sink sink) : sink_(std::move(sink)) {}

    // Routes an event that reached a Graphics View item (mouse, wheel or touch), in the
    // item's coordinates. True when the event was turned into touches.
    bool routeSceneEvent(QEvent* event);
    // A trackpad's native pinch as the main window's viewport saw it, at an item position.
    void routeNativePinch(Qt::NativeGestureType type, double value, QPointF itemPos);

    // The scale one Ctrl+wheel notch (120 units) gives.
    static double wheelPinchFactor(int angleDelta);

    // Left button.
    void mousePressed(QPointF pos);
    void mouseMoved(QPointF pos);
    void mouseReleased(QPointF pos);

    // Middle-button drag: two fingers moving together.
    void panPressed(QPointF pos);
    void panMoved(QPointF pos);
    void panReleased();

    // A real touch point (identifier from the platform, any value).
    void touchPoint(int platformId, bool down, QPointF pos);

    // One wheel step with Ctrl held: a whole pinch by `factor` (>1 spreads) about pos.
    void wheelPinch(QPointF pos, double factor);
    // A two-finger trackpad scroll: a whole pan by delta.
    void wheelPan(QPointF pos, QPointF delta);

    // A trackpad pinch gesture: begin, any number of updates (relative scale), end.
    void pinchBegan(QPointF pos);
    void pinchUpdated(double scaleDelta);
    void pinchEnded();

private:
    void emitPair(bool down);

    Sink sink_;
    QPointF centre_;
    double spread_ = kFingerOffset;
    bool pairDown_ = false;
};

} // namespace kit
