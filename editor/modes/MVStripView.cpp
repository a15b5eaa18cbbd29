#include "MVStripView.h"

#include "MVStripButton.h"
#include "kit/Animate.h"

#include <QGraphicsSceneMouseEvent>
#include <algorithm>
#include <cmath>

MVStripView::MVStripView(const QRectF& frame, QGraphicsItem* parent) : kit::View(parent)
{
    setFrame(frame);
    contentView_ = new kit::View(this);
    contentView_->setSize(QSizeF(0, frame.height()));
    // Buttons may draw beyond the strip (their pop-in); presses reach the buttons at once.
    setFiltersChildEvents(true);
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
        item->setPos(item->pos() + QPointF(i * item->size().width(), 0));
        item->setParentItem(contentView_);
        itemWidth = item->size().width();
    }
    contentSize_ = QSizeF(items.size() * itemWidth, 80);
    contentView_->setSize(contentSize_);
    const double width = size().width();
    if (contentSize_.width() < width) setPos(pos() + QPointF(width * 0.5 - contentSize_.width() * 0.5, 0));
}

QList<kit::View*> MVStripView::items() const
{
    QList<kit::View*> views;
    for (QGraphicsItem* child : contentView_->childItems()) {
        if (auto* view = dynamic_cast<kit::View*>(child)) views.append(view);
    }
    return views;
}

void MVStripView::setContentOffset(const QPointF& offset)
{
    contentOffset_ = offset;
    contentView_->setPos(-offset);
}

void MVStripView::setHidden(bool hidden)
{
    setVisible(!hidden);
    if (hidden) return;
    setContentOffset(QPointF(0, 0));
    const QList<kit::View*> views = items();
    for (int i = 0; i < views.size(); ++i) {
        auto* button = dynamic_cast<MVStripItemButton*>(views[i]);
        if (!button) continue;
        const double itemWidth = button->size().width();
        if (itemWidth <= 0 || i > int(size().width() / itemWidth)) continue;
        button->setOpacity(0);
        kit::setCenteredScale(button, 0.4);
        kit::animateSpring(button, {{button, "scale", 1.0}, {button, "opacity", 1.0}}, 0.465, 0.042 * i, 0.6, 0);
    }
}

bool MVStripView::touchesShouldCancelInContentView(QGraphicsItem* view) const
{
    return dynamic_cast<kit::Button*>(view) != nullptr;
}

void MVStripView::clearSelection()
{
    for (kit::View* view : items()) {
        if (auto* button = dynamic_cast<MVStripButton*>(view)) button->setSelected(false);
    }
}

double MVStripView::maxOffset() const
{
    return std::max(0.0, contentSize_.width() - size().width());
}

void MVStripView::beginDrag(double sceneX)
{
    dragStartX_ = sceneX;
    dragStartOffset_ = contentOffset_.x();
    scrolling_ = false;
}

bool MVStripView::dragTo(double sceneX)
{
    const double moved = sceneX - dragStartX_;
    if (!scrolling_ && std::abs(moved) < kScrollSlop) return false;
    scrolling_ = true;
    const double offset = std::clamp(dragStartOffset_ - moved, 0.0, maxOffset());
    setContentOffset(QPointF(offset, 0));
    return true;
}

bool MVStripView::sceneEventFilter(QGraphicsItem* watched, QEvent* event)
{
    auto* mouse = dynamic_cast<QGraphicsSceneMouseEvent*>(event);
    if (!mouse || !touchesShouldCancelInContentView(watched)) return false;
    switch (event->type()) {
    case QEvent::GraphicsSceneMousePress:
        beginDrag(mouse->scenePos().x());
        return false;
    case QEvent::GraphicsSceneMouseMove: {
        const bool wasScrolling = scrolling_;
        if (!dragTo(mouse->scenePos().x())) return false;
        if (!wasScrolling) {
            if (auto* button = dynamic_cast<MVStripItemButton*>(watched)) button->cancelTouch();
        }
        return true;
    }
    case QEvent::GraphicsSceneMouseRelease:
        if (!scrolling_) return false;
        scrolling_ = false;
        return true;   // the press was cancelled: the button sees no release
    default:
        return false;
    }
}

void MVStripView::touchesBegan(const QPointF& pos)
{
    beginDrag(mapToScene(pos).x());
}

void MVStripView::touchesMoved(const QPointF& pos)
{
    dragTo(mapToScene(pos).x());
}

void MVStripView::touchesEnded(const QPointF&)
{
    scrolling_ = false;
}
