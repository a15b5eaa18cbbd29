#include "kit/View.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPath>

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

namespace {

// Whether path, in item's coordinates, is a rectangle that covers area in view's coordinates
// (item drawn without rotation or shear relative to view); anything else answers no.
bool rectangleCovers(const QGraphicsItem* view, const QGraphicsItem* item, const QPainterPath& path, const QRectF& area)
{
    if (path.isEmpty()) return false;
    QPainterPath rectangle;
    rectangle.addRect(path.boundingRect());
    bool ok = false;
    const QTransform toView = item->itemTransform(view, &ok);
    if (!ok || toView.type() > QTransform::TxScale || path != rectangle) return false;
    return toView.mapRect(path.boundingRect()).contains(area);
}

// Whether item, drawn after view, or one of its children covers area (in view's coordinates)
// with opaque pixels. Children stacked behind their parent, items with an effect, and
// anything not fully opaque do not count; a child clipped by its parent counts only where
// the clip covers the whole area.
bool coversWithOpaquePixels(const QGraphicsItem* view, const QGraphicsItem* item, const QRectF& area)
{
    if (!item->isVisible() || item->graphicsEffect() || item->effectiveOpacity() < 1.0 ||
        (item->flags() & QGraphicsItem::ItemStacksBehindParent))
        return false;
    if (rectangleCovers(view, item, item->opaqueArea(), area)) return true;
    if ((item->flags() & QGraphicsItem::ItemClipsChildrenToShape) && !rectangleCovers(view, item, item->shape(), area))
        return false;
    for (const QGraphicsItem* child : item->childItems()) {
        if (coversWithOpaquePixels(view, child, area)) return true;
    }
    return false;
}

} // namespace

bool View::isCoveredByOpaqueDescendant() const
{
    if (childItems().isEmpty()) return false;
    for (const QGraphicsItem* child : childItems()) {
        if (coversWithOpaquePixels(this, child, bounds())) return true;
    }
    return false;
}

void View::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (background_.alpha() > 0 && !isCoveredByOpaqueDescendant()) painter->fillRect(bounds(), background_);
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
