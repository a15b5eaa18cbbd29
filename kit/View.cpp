#include "kit/View.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

namespace kit {

View::View(QGraphicsItem* parent) : QGraphicsObject(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
}

void View::setSize(const QSizeF& size)
{
    if (size == size_) return;
    prepareGeometryChange();
    size_ = size;
    setTransformOriginPoint(size_.width() / 2, size_.height() / 2);
    layoutSubviews();
    emit sizeChanged();
}

void View::setFrame(const QRectF& frame)
{
    setPos(frame.topLeft());
    setSize(frame.size());
}

void View::setCenter(const QPointF& center)
{
    setPos(center - QPointF(size_.width() / 2, size_.height() / 2));
}

void View::setBackgroundColor(const QColor& color)
{
    background_ = color;
    update();
}

void View::setClipsToBounds(bool clips)
{
    setFlag(ItemClipsChildrenToShape, clips);
}

bool View::receivesTouches() const
{
    for (const QGraphicsItem* item = this; item; item = item->parentItem()) {
        if (const auto* view = dynamic_cast<const View*>(item)) {
            if (!view->interaction_ || !view->isVisible()) return false;
        }
    }
    return true;
}

void View::removeFromSuperview()
{
    // Out of its superview first, then out of the scene: removing a child straight from the
    // scene while its screen is being covered (a push under way) left it in the scene's
    // painting after it was freed.
    setParentItem(nullptr);
    if (scene()) scene()->removeItem(this);
    deleteLater();
}

void View::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (background_.alpha() > 0) painter->fillRect(bounds(), background_);
}

void View::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (!receivesTouches()) {
        event->ignore();
        return;
    }
    event->accept();
    touchesBegan(event->pos());
}

void View::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    touchesMoved(event->pos());
}

void View::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    touchesEnded(event->pos());
}

void setCenteredScale(QGraphicsObject* item, double scale)
{
    item->setTransformOriginPoint(item->boundingRect().center());
    item->setScale(scale);
}

} // namespace kit
