/*
 * Moves a content child against a vertical Scroller: each offset change puts the child at minus
 * the offset and emits didScroll, while layout, inset and content height set the Scroller's range.
 * Presses reach the Scroller both on the view itself and, through the child event filter, on items
 * inside, so a drag begun on a button can be taken over.
 */
#include "kit/ScrollView.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <algorithm>

namespace kit {

namespace {
constexpr double kDragThreshold = 8;
}

ScrollView::ScrollView(QGraphicsItem* parent) : View(parent)
{
    setClipsToBounds(true);
    // Routes children's mouse events through sceneEventFilter before they reach them.
    setFiltersChildEvents(true);
    content_ = new View(this);
    scroller_ = new Scroller(Qt::Vertical, kDragThreshold, this);
    connect(scroller_, &Scroller::offsetChanged, this, [this](double offset) {
        content_->setPos(0, -offset);
        emit didScroll();
    });
    connect(scroller_, &Scroller::didEndScrolling, this, &ScrollView::didEndScrolling);
}

void ScrollView::setContentHeight(double height)
{
    contentHeight_ = height;
    layoutSubviews();
}

void ScrollView::setTopInset(double inset)
{
    topInset_ = inset;
    updateRange();
}

double ScrollView::maxContentOffset() const
{
    // Short content cannot scroll past the top: inset 20, content 300 in a 500 view gives max(-20,
    // -200) = -20, so the range is a single point.
    return std::max(-topInset_, contentHeight_ - size().height());
}

void ScrollView::updateRange()
{
    scroller_->setViewportLength(size().height());
    scroller_->setRange(-topInset_, maxContentOffset());
}

void ScrollView::layoutSubviews()
{
    content_->setSize(QSizeF(size().width(), contentHeight_));
    updateRange();
    emit didScroll();
}

void ScrollView::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    if (!receivesTouches() || !scroller_->wheel(event)) {
        event->ignore();   // Ctrl + wheel zooms elsewhere
        return;
    }
    event->accept();
}

bool ScrollView::sceneEventFilter(QGraphicsItem*, QEvent* event)
{
    if (!receivesTouches()) return false;
    switch (event->type()) {
    case QEvent::GraphicsSceneMousePress: {
        auto* mouse = static_cast<QGraphicsSceneMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) scroller_->press(mouse->scenePos());
        // False lets the pressed item still get its press; the Scroller only records the start.
        return false;
    }
    case QEvent::GraphicsSceneMouseMove: {
        auto* mouse = static_cast<QGraphicsSceneMouseEvent*>(event);
        const bool wasDragging = scroller_->isDragging();
        // While move returns false, the child gets the move unchanged.
        if (!scroller_->move(mouse->scenePos())) return false;
        if (!wasDragging) {
            // The item under the finger loses the touch; the scroll view takes it over.
            if (QGraphicsItem* grabber = scene() ? scene()->mouseGrabberItem() : nullptr) grabber->ungrabMouse();
            grabMouse();
        }
        return true;
    }
    case QEvent::GraphicsSceneMouseRelease:
        // When release returns true the child never sees the release.
        return scroller_->release(static_cast<QGraphicsSceneMouseEvent*>(event)->scenePos());
    default:
        return false;
    }
}

void ScrollView::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (!receivesTouches()) {
        event->ignore();
        return;
    }
    // Accepting makes this view the grabber, so its own move and release handlers get the rest of
    // the drag.
    event->accept();
    scroller_->press(event->scenePos());
}

void ScrollView::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    scroller_->move(event->scenePos());
}

void ScrollView::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    scroller_->release(event->scenePos());
}

} // namespace kit
