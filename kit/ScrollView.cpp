#include "kit/ScrollView.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace kit {

namespace {
constexpr double kDragThreshold = 8;
constexpr double kGlideMinVelocity = 300;
}

ScrollView::ScrollView(QGraphicsItem* parent) : View(parent)
{
    setClipsToBounds(true);
    setFiltersChildEvents(true);
    content_ = new View(this);
    settle_.setSingleShot(true);
    settle_.setInterval(150);
    connect(&settle_, &QTimer::timeout, this, &ScrollView::didEndScrolling);
}

void ScrollView::setContentHeight(double height)
{
    contentHeight_ = height;
    layoutSubviews();
}

void ScrollView::setTopInset(double inset)
{
    topInset_ = inset;
    setContentOffset(offset_);
}

double ScrollView::maxContentOffset() const
{
    return std::max(-topInset_, contentHeight_ - size().height());
}

void ScrollView::setContentOffset(double offset)
{
    offset_ = std::clamp(offset, -topInset_, maxContentOffset());
    content_->setPos(0, -offset_);
    emit didScroll();
}

void ScrollView::layoutSubviews()
{
    content_->setSize(QSizeF(size().width(), contentHeight_));
    setContentOffset(offset_);
}

void ScrollView::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    if (event->orientation() != Qt::Vertical || !receivesTouches()) {
        event->ignore();
        return;
    }
    stopGlide();
    setContentOffset(offset_ - event->delta() * 0.5);
    settle_.start();
    event->accept();
}

void ScrollView::beginTracking(double sceneY)
{
    stopGlide();
    tracking_ = true;
    dragging_ = false;
    pressY_ = lastY_ = sceneY;
    velocity_ = 0;
    moveClock_.start();
}

void ScrollView::dragTo(double sceneY)
{
    const double dt = std::max<qint64>(1, moveClock_.restart()) / 1000.0;
    const double dy = sceneY - lastY_;
    velocity_ = 0.6 * velocity_ + 0.4 * (-dy / dt);
    lastY_ = sceneY;
    setContentOffset(offset_ - dy);
}

void ScrollView::endDrag()
{
    tracking_ = false;
    if (!dragging_) return;
    dragging_ = false;
    if (moveClock_.elapsed() > 100 || std::abs(velocity_) < kGlideMinVelocity) {
        emit didEndScrolling();
        return;
    }
    // Glide: the offset moves on by v * 0.3 s and slows to a stop.
    gliding_ = true;
    glide_ = new QVariantAnimation(this);
    glide_->setStartValue(offset_);
    glide_->setEndValue(offset_ + velocity_ * 0.3);
    glide_->setDuration(600);
    glide_->setEasingCurve(QEasingCurve::OutCubic);
    connect(glide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setContentOffset(v.toDouble()); });
    connect(glide_, &QVariantAnimation::finished, this, [this] {
        gliding_ = false;
        glide_ = nullptr;
        emit didEndScrolling();
    });
    glide_->start(QAbstractAnimation::DeleteWhenStopped);
}

void ScrollView::stopGlide()
{
    if (!glide_) return;
    glide_->disconnect(this);
    glide_->stop();
    glide_ = nullptr;
    gliding_ = false;
}

bool ScrollView::sceneEventFilter(QGraphicsItem*, QEvent* event)
{
    if (!receivesTouches()) return false;
    switch (event->type()) {
    case QEvent::GraphicsSceneMousePress: {
        auto* mouse = static_cast<QGraphicsSceneMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) beginTracking(mouse->scenePos().y());
        return false;
    }
    case QEvent::GraphicsSceneMouseMove: {
        auto* mouse = static_cast<QGraphicsSceneMouseEvent*>(event);
        if (!tracking_) return false;
        if (!dragging_ && std::abs(mouse->scenePos().y() - pressY_) > kDragThreshold) {
            dragging_ = true;
            // The item under the finger loses the touch; the scroll view takes it over.
            if (QGraphicsItem* grabber = scene() ? scene()->mouseGrabberItem() : nullptr) grabber->ungrabMouse();
            grabMouse();
        }
        if (dragging_) dragTo(mouse->scenePos().y());
        return dragging_;
    }
    case QEvent::GraphicsSceneMouseRelease:
        if (dragging_) {
            endDrag();
            return true;
        }
        tracking_ = false;
        return false;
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
    event->accept();
    beginTracking(event->scenePos().y());
}

void ScrollView::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!tracking_) return;
    if (!dragging_ && std::abs(event->scenePos().y() - pressY_) > kDragThreshold) dragging_ = true;
    if (dragging_) dragTo(event->scenePos().y());
}

void ScrollView::mouseReleaseEvent(QGraphicsSceneMouseEvent*)
{
    endDrag();
}

} // namespace kit
