#include "MVStripView.h"

#include "MVStripButton.h"
#include "kit/Animate.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <algorithm>
#include <cmath>

MVStripView::MVStripView(const QRectF& frame, QGraphicsItem* parent) : kit::View(parent)
{
    setFrame(frame);
    contentView_ = new kit::View(this);
    contentView_->setSize(QSizeF(0, frame.height()));
    // Buttons may draw beyond the strip (their pop-in); presses reach the buttons at once.
    setFiltersChildEvents(true);
    flingTimer_.setInterval(16);
    connect(&flingTimer_, &QTimer::timeout, this, [this] { flingStep(); });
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
    setStripFrame(frame());
}

void MVStripView::setStripFrame(const QRectF& frame)
{
    setFrame(frame);
    const double width = frame.width();
    if (contentSize_.width() < width) setPos(pos() + QPointF(width * 0.5 - contentSize_.width() * 0.5, 0));
    setContentOffset(QPointF(std::clamp(contentOffset_.x(), 0.0, maxOffset()), 0));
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
    flingTimer_.stop();   // a finger stops a fling
    flingVelocity_ = 0;
    moveClock_.start();
    dragStartX_ = sceneX;
    dragStartOffset_ = contentOffset_.x();
    scrolling_ = false;
}

bool MVStripView::dragTo(double sceneX)
{
    const double moved = sceneX - dragStartX_;
    if (!scrolling_ && std::abs(moved) < kScrollSlop) return false;
    scrolling_ = true;
    const double before = contentOffset_.x();
    const double offset = std::clamp(dragStartOffset_ - moved, 0.0, maxOffset());
    setContentOffset(QPointF(offset, 0));
    // The finger's speed, smoothed over the last few moves.
    const double seconds = std::max(0.001, moveClock_.restart() / 1000.0);
    flingVelocity_ = 0.6 * ((offset - before) / seconds) + 0.4 * flingVelocity_;
    return true;
}

void MVStripView::endDrag()
{
    const bool moving = scrolling_ && moveClock_.isValid() && moveClock_.elapsed() < 100;
    scrolling_ = false;
    if (!moving || std::abs(flingVelocity_) < kFlingStop) {
        flingVelocity_ = 0;
        return;
    }
    flingClock_.start();
    flingTimer_.start();
}

void MVStripView::flingStep()
{
    const double ms = std::max<qint64>(1, flingClock_.restart());
    const double offset = contentOffset_.x() + flingVelocity_ * ms / 1000.0;
    const double clamped = std::clamp(offset, 0.0, maxOffset());
    setContentOffset(QPointF(clamped, 0));
    flingVelocity_ *= std::pow(kFlingDeceleration, ms);
    if (clamped != offset || std::abs(flingVelocity_) < kFlingStop) {
        flingTimer_.stop();
        flingVelocity_ = 0;
    }
}

void MVStripView::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    // Whatever the wheel does over a strip stays with the strip.
    event->accept();
    if (event->modifiers() & Qt::ControlModifier) return;
    flingTimer_.stop();
    // A trackpad reports pixels; a wheel reports notches of 120. Down and right scroll on.
    const double step = !event->pixelDelta().isNull()
                            ? double(event->orientation() == Qt::Horizontal ? event->pixelDelta().x()
                                                                              : event->pixelDelta().y())
                            : event->delta() / 120.0 * kWheelStep;
    setContentOffset(QPointF(std::clamp(contentOffset_.x() - step, 0.0, maxOffset()), 0));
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
        endDrag();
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
    endDrag();
}
