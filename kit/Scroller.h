#pragma once
// Kinetic scrolling along one axis, the one scroller of every scrolling view. The view
// feeds it the pointer (press, move, release, in any coordinates that do not move with
// the content) and the wheel; the scroller keeps the offset in its range and tells the
// view where the content is.
//
// - A press that moves more than the slop along the axis becomes a drag: the content
//   follows the pointer. Released while moving, the content glides on and slows down;
//   released after a pause, it stays. A press stops a glide.
// - The wheel: Ctrl + wheel is zoom and never scrolls (wheel() answers false); a
//   trackpad's pixel deltas scroll by their pixels; a wheel notch (120 units) scrolls by
//   kWheelStep. A horizontal scroller takes both wheel directions, a vertical one only
//   the vertical.
// - didEndScrolling comes once the content is still again: at the end of a drag without
//   a glide, at the end of a glide, or a moment after the last wheel step.
//
// The gliding is QScroller's (driven by our input, so it works for Graphics View items);
// overshoot is off.

#include <QObject>
#include <QPointF>
#include <QScroller>
#include <QTimer>
#include <functional>

class QGraphicsSceneWheelEvent;

namespace kit {

class Scroller : public QObject {
    Q_OBJECT
public:
    static constexpr double kWheelStep = 60;   // points a wheel notch scrolls
    static constexpr int kSettleMs = 150;      // after the last wheel step, the content is still

    Scroller(Qt::Orientation axis, double slop, QObject* parent = nullptr);
    ~Scroller() override;

    Qt::Orientation axis() const { return axis_; }
    double offset() const { return offset_; }
    // Clamped to the range; stops a glide.
    void setOffset(double offset);
    double minimum() const { return min_; }
    double maximum() const { return max_; }
    // The offset's range (maximum below minimum counts as minimum); the offset is clamped.
    void setRange(double minimum, double maximum);
    // The length of the visible part along the axis (QScroller's page).
    void setViewportLength(double length) { viewport_ = length; }
    double viewportLength() const { return viewport_; }

    // Pointer input. move() answers whether the press is a drag (it is from the move that
    // leaves the slop on); release() whether it was one.
    void press(QPointF pos);
    bool move(QPointF pos);
    bool release(QPointF pos);
    bool isTracking() const { return tracking_; }
    bool isDragging() const { return dragging_; }

    // One wheel event; false when it does not scroll (Ctrl held, the other axis, nothing
    // to scroll by).
    bool wheel(const QGraphicsSceneWheelEvent* event);

    // A glide from the offset at this speed (points per second, positive towards larger
    // offsets), as a release at that speed would start.
    void glideWithVelocity(double velocity);
    bool isGliding() const;
    // The content's speed along the axis in points per second (0 when still).
    double velocity() const;
    // Dragging, gliding, or wheel steps not yet settled.
    bool isScrolling() const { return dragging_ || isGliding() || settle_.isActive(); }

    // Asked when a drag's glide would come to rest at *target (the speed in points per
    // second); may move the resting place.
    using RestingPlace = std::function<void(double velocity, double* target)>;
    void setRestingPlace(RestingPlace place) { restingPlace_ = std::move(place); }

signals:
    void offsetChanged(double offset);
    void didEndScrolling();

protected:
    bool event(QEvent* event) override;

private:
    QPointF onAxis(double value) const;
    double along(QPointF point) const { return axis_ == Qt::Vertical ? point.y() : point.x(); }
    void apply(double offset);
    void stateChanged(QScroller::State state);
    void stopQuietly();

    Qt::Orientation axis_;
    double slop_;
    double offset_ = 0;
    double min_ = 0;
    double max_ = 0;
    double viewport_ = 0;
    bool tracking_ = false;
    bool dragging_ = false;
    bool steering_ = false;   // a glide's resting place was moved: no second look
    bool wasGliding_ = false;
    qint64 lastMoveAt_ = 0;
    double pressAt_ = 0;
    double pressOffset_ = 0;
    QScroller* scroller_ = nullptr;
    QTimer settle_;
    RestingPlace restingPlace_;
};

} // namespace kit
