/*
 * Scrolls a row of item views sideways by moving one content view inside the strip, driven by a
 * kit::Scroller whose offset is copied into the content view's position. Presses, moves and
 * releases reach the scroller in two ways: directly when they land on the strip itself, and
 * through a scene event filter when they land on a button in the row. The filter lets a press
 * through to the button, then swallows moves once the scroller reports scrolling and cancels that
 * button's press. Layout sets the content size, which fixes the scroller's range.
 */
#include "MVStripView.h"

#include "MVStripButton.h"
#include "kit/Animate.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>

MVStripView::MVStripView(const QRectF& frame, QGraphicsItem* parent) : kit::View(parent)
{
    setFrame(frame);
    contentView_ = new kit::View(this);
    // The content starts with zero width, and layoutStripWithItem later gives it the row's width.
    contentView_->setSize(QSizeF(0, frame.height()));
    // Buttons may draw beyond the strip (their pop-in); presses reach the buttons at once.
    setFiltersChildEvents(true);
    scroller_ = new kit::Scroller(Qt::Horizontal, kScrollSlop, this);
    // The content moves opposite to the offset: an offset of 120 puts it at x = -120, showing the
    // items from 120 onward.
    connect(scroller_, &kit::Scroller::offsetChanged, this, [this](double x) { contentView_->setPos(-x, 0); });
}

MVStripView::MVStripView(const QRectF& frame, const QList<kit::View*>& items, QGraphicsItem* parent)
    : MVStripView(frame, parent)
{
    layoutStripWithItem(items);
}

void MVStripView::layoutStripWithItem(const QList<kit::View*>& items)
{
    double itemWidth = 0;
    for (int i = 0; i < items.size(); ++i) {
        kit::View* item = items[i];
        // Each item is shifted by its index times its own width, added to whatever position it
        // already had.
        item->setPos(item->pos() + QPointF(i * item->size().width(), 0));
        item->setParentItem(contentView_);
        itemWidth = item->size().width();
    }
    // Only the last item's width sets the row width, so items are expected to share one width:
    // four 70-wide items give 280. The height is always 80, and an empty list gives width 0.
    contentSize_ = QSizeF(items.size() * itemWidth, 80);
    contentView_->setSize(contentSize_);
    setStripFrame(frame());
}

void MVStripView::setStripFrame(const QRectF& frame)
{
    setFrame(frame);
    const double width = frame.width();
    // A row narrower than the strip moves the strip right by half the difference, added to its
    // current position: a 280 row in a 375 strip shifts it 47.5 points.
    if (contentSize_.width() < width) setPos(pos() + QPointF(width * 0.5 - contentSize_.width() * 0.5, 0));
    scroller_->setViewportLength(frame.width());
    // The range runs from 0 to how far the row extends past the strip: a 700 row in a 375 strip
    // scrolls up to 325.
    scroller_->setRange(0, contentSize_.width() - frame.width());
}

QList<kit::View*> MVStripView::items() const
{
    QList<kit::View*> views;
    for (QGraphicsItem* child : contentView_->childItems()) {
        // Only kit::View children count, in child order.
        if (auto* view = dynamic_cast<kit::View*>(child)) views.append(view);
    }
    return views;
}

void MVStripView::setHidden(bool hidden)
{
    setVisible(!hidden);
    if (hidden) return;
    // The strip scrolls back to the start before the pop-in, so the animated buttons are the ones
    // on screen.
    setContentOffset(QPointF(0, 0));
    const QList<kit::View*> views = items();
    for (int i = 0; i < views.size(); ++i) {
        auto* button = dynamic_cast<MVStripItemButton*>(views[i]);
        if (!button) continue;
        const double itemWidth = button->size().width();
        // Only buttons in the first screenful animate: with a 375 strip and 70-wide items, int(375
        // / 70) = 5, so indices 0 to 5 pop in and later ones appear at once. Zero-width items are
        // skipped before the division.
        if (itemWidth <= 0 || i > int(size().width() / itemWidth)) continue;
        button->setOpacity(0);
        kit::setCenteredScale(button, 0.4);
        // The staggered value 0.042 x i grows with the index, so the buttons pop in from left to
        // right.
        kit::animateSpring(button, {{button, "scale", 1.0}, {button, "opacity", 1.0}}, 0.465, 0.042 * i, 0.6, 0);
    }
}

bool MVStripView::touchesShouldCancelInContentView(QGraphicsItem* view) const
{
    // Any kit::Button counts here, but only MVStripItemButtons receive cancelTouch in the filter.
    return dynamic_cast<kit::Button*>(view) != nullptr;
}

void MVStripView::clearSelection()
{
    for (kit::View* view : items()) {
        if (auto* button = dynamic_cast<MVStripButton*>(view)) button->setSelected(false);
    }
}

void MVStripView::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    // Whatever the wheel does over a strip stays with the strip.
    event->accept();
    scroller_->wheel(event);
}

bool MVStripView::sceneEventFilter(QGraphicsItem* watched, QEvent* event)
{
    auto* mouse = dynamic_cast<QGraphicsSceneMouseEvent*>(event);
    // Events that are not mouse events, or that are aimed at anything other than a button, pass on
    // untouched.
    if (!mouse || !touchesShouldCancelInContentView(watched)) return false;
    switch (event->type()) {
    case QEvent::GraphicsSceneMousePress:
        // The press is recorded but not consumed, so the button still sees it and highlights.
        scroller_->press(mouse->scenePos());
        return false;
    case QEvent::GraphicsSceneMouseMove: {
        const bool wasScrolling = scroller_->isDragging();
        // While move reports no scroll, for example within the slop, the button keeps the event.
        if (!scroller_->move(mouse->scenePos())) return false;
        // The button is cancelled once, on the move that starts the scroll; later moves are
        // swallowed.
        if (!wasScrolling) {
            if (auto* button = dynamic_cast<MVStripItemButton*>(watched)) button->cancelTouch();
        }
        return true;
    }
    case QEvent::GraphicsSceneMouseRelease:
        // A drag cancelled the press: the button sees no release.
        return scroller_->release(mouse->scenePos());
    default:
        return false;
    }
}

void MVStripView::touchesBegan(const QPointF& pos)
{
    // Presses on the strip itself, outside any button, drive the same scroller in scene
    // coordinates, matching the filter.
    scroller_->press(mapToScene(pos));
}

void MVStripView::touchesMoved(const QPointF& pos)
{
    scroller_->move(mapToScene(pos));
}

void MVStripView::touchesEnded(const QPointF& pos)
{
    scroller_->release(mapToScene(pos));
}
