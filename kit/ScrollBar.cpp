/*
 * Turns the Scroller's range, offset and viewport length into a visible bar and thumb, and presses
 * and drags back into offsets through setOffset. refresh decides visibility, thumbTop and
 * thumbLength place the thumb, and every offset change repaints through the offsetChanged
 * connection.
 */
#include "kit/ScrollBar.h"

#include "kit/Scroller.h"

#include <QPainter>
#include <algorithm>

namespace kit {

ScrollBar::ScrollBar(Scroller* scroller, QGraphicsItem* parent) : View(parent), scroller_(scroller)
{
    setAcceptHoverEvents(true);
    setVisible(false);
    // Repaints on every offset change, so the thumb follows wheel, glide and drag without a
    // refresh call.
    connect(scroller, &Scroller::offsetChanged, this, [this] { update(); });
}

void ScrollBar::placeAlong(const QSizeF& view)
{
    setFrame(QRectF(std::max(0.0, view.width() - kWidth), 0, std::min(kWidth, view.width()), view.height()));
    refresh();
}

double ScrollBar::contentLength() const
{
    // The range plus one view: for example, range 0..1500 with a 500 view gives 2000; without a
    // scroller, 0.
    return scroller_ ? scroller_->maximum() - scroller_->minimum() + scroller_->viewportLength() : 0;
}

void ScrollBar::refresh()
{
    const double view = scroller_ ? scroller_->viewportLength() : 0;
    // A 500-point view shows the bar only once content reaches 1000 and the track is longer than
    // kMinThumb; hiding also clears dragging_, so touchesMoved stops moving the offset.
    const bool show = view > 0 && trackLength() > kMinThumb && contentLength() >= kShowRatio * view;
    if (!show) dragging_ = false;
    setVisible(show);
    update();
}

double ScrollBar::thumbLength() const
{
    const double track = trackLength();
    const double content = contentLength();
    if (content <= 0) return track;
    // Track 496, view 500, content 2000 give 124; the minimum is kMinThumb unless the track is
    // shorter.
    return std::clamp(track * scroller_->viewportLength() / content, std::min(kMinThumb, track), track);
}

double ScrollBar::thumbTop() const
{
    const double range = scroller_->maximum() - scroller_->minimum();
    const double share = range > 0 ? (scroller_->offset() - scroller_->minimum()) / range : 0;
    // The offset's share of the range, over the free travel: offset 750 of 0..1500 with that 124
    // thumb puts its top at 2 + 0.5 × 372 = 188.
    return kInset + std::clamp(share, 0.0, 1.0) * (trackLength() - thumbLength());
}

QRectF ScrollBar::thumbRect() const
{
    if (!isVisible() || !scroller_) return QRectF();
    const double width = isActive() ? kWideWidth : kThinWidth;
    return QRectF(size().width() - kInset - width, thumbTop(), width, thumbLength());
}

void ScrollBar::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!scroller_) return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    if (isActive()) {
        const QRectF track(size().width() - kInset - kWideWidth, kInset, kWideWidth, trackLength());
        painter->setBrush(QColor(255, 255, 255, 28));
        painter->drawRoundedRect(track, kWideWidth / 2, kWideWidth / 2);
    }
    // A light thumb with a dark rim reads over dark backgrounds and light photos alike.
    const QRectF thumb = thumbRect().adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(QPen(QColor(0, 0, 0, 110), 1));
    painter->setBrush(QColor(255, 255, 255, isActive() ? 210 : 150));
    painter->drawRoundedRect(thumb, thumb.width() / 2, thumb.width() / 2);
}

void ScrollBar::touchesBegan(const QPointF& pos)
{
    if (!scroller_) return;
    const double top = thumbTop();
    if (pos.y() >= top && pos.y() <= top + thumbLength()) {
        dragging_ = true;
        // grab_ keeps the press's place in the thumb, so the thumb does not jump under the
        // pointer.
        grab_ = pos.y() - top;
        scroller_->setOffset(scroller_->offset());   // a press holds a glide
        update();
        return;
    }
    // A page towards the press.
    const double page = scroller_->viewportLength();
    scroller_->setOffset(scroller_->offset() + (pos.y() < top ? -page : page));
}

void ScrollBar::touchesMoved(const QPointF& pos)
{
    if (!dragging_ || !scroller_) return;
    const double travel = trackLength() - thumbLength();
    if (travel <= 0) return;
    // Inverts thumbTop: the pointer less grab_ and kInset, over the travel, gives the share of the
    // range.
    const double share = std::clamp((pos.y() - grab_ - kInset) / travel, 0.0, 1.0);
    scroller_->setOffset(scroller_->minimum() + share * (scroller_->maximum() - scroller_->minimum()));
}

void ScrollBar::touchesEnded(const QPointF& pos)
{
    // The release point counts as a last move; after a track press dragging_ is false, so nothing
    // moves.
    touchesMoved(pos);
    if (!dragging_) return;
    dragging_ = false;
    update();
}

void ScrollBar::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    hovered_ = true;
    update();
}

void ScrollBar::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    hovered_ = false;
    update();
}

} // namespace kit
