#pragma once
// The scroll bar of a kit::Scroller's content, for a mouse: a thin overlay along the right
// edge of the scrolling view, shown while the content is much taller than the view
// (kShowRatio views or more). Its thumb stands for the visible part: its length is the
// view's share of the content (at least kMinThumb), its place the offset's share of the
// range. Dragging the thumb moves the content with it, end to end; a press on the track
// beside the thumb scrolls a page towards the press. At rest the thumb is kThinWidth wide,
// light with a dark rim; under the pointer or while dragged, kWideWidth and brighter over a
// faint track.
//
// The bar's frame is the whole track; the owner places it (see placeAlong) and calls
// refresh() when the range or the view's length changed.

#include "kit/View.h"

#include <QPointer>

namespace kit {

class Scroller;

class ScrollBar : public View {
    Q_OBJECT
public:
    static constexpr double kWidth = 14;       // the track's width, the part that takes presses
    static constexpr double kThinWidth = 6;    // the thumb at rest
    static constexpr double kWideWidth = 10;   // the thumb under the pointer or dragged
    static constexpr double kInset = 2;        // between the thumb and the track's ends and edge
    static constexpr double kMinThumb = 36;
    static constexpr double kShowRatio = 2;    // content at least this many views tall

    ScrollBar(Scroller* scroller, QGraphicsItem* parent = nullptr);

    // Along the right edge of a view of that size.
    void placeAlong(const QSizeF& view);
    // Shows or hides the bar and places the thumb for the scroller's range and offset.
    void refresh();

    // The thumb in the bar's coordinates (empty while the bar is hidden).
    QRectF thumbRect() const;
    bool isActive() const { return hovered_ || dragging_; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void touchesBegan(const QPointF& pos) override;
    void touchesMoved(const QPointF& pos) override;
    void touchesEnded(const QPointF& pos) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    double contentLength() const;
    double trackLength() const { return std::max(0.0, size().height() - 2 * kInset); }
    double thumbLength() const;
    double thumbTop() const;

    QPointer<Scroller> scroller_;
    bool hovered_ = false;
    bool dragging_ = false;
    double grab_ = 0;   // where in the thumb the drag holds it
};

} // namespace kit
