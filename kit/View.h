#pragma once
// The plain rectangular view every screen element builds on: a Graphics View item with
// a frame, an optional background colour, optional clipping, and touch handling that
// follows the phone's rules. A view that takes touches keeps a touch that starts inside
// it (the screen below does not see it); a view with interaction off, or inside such a
// view, lets touches through to whatever lies below.

#include <QColor>
#include <QGraphicsObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace kit {

class View : public QGraphicsObject {
    Q_OBJECT
    Q_PROPERTY(QSizeF size READ size WRITE setSize)
public:
    explicit View(QGraphicsItem* parent = nullptr);

    QSizeF size() const { return size_; }
    void setSize(const QSizeF& size);
    QRectF bounds() const { return QRectF(QPointF(0, 0), size_); }
    // The frame in the parent's coordinates, ignoring the item's own transform.
    QRectF frame() const { return QRectF(pos(), size_); }
    void setFrame(const QRectF& frame);
    QPointF center() const { return pos() + QPointF(size_.width() / 2, size_.height() / 2); }
    void setCenter(const QPointF& center);

    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& color);
    void setClipsToBounds(bool clips);

    bool isUserInteractionEnabled() const { return interaction_; }
    void setUserInteractionEnabled(bool enabled) { interaction_ = enabled; }
    // True when this view and every view above it take touches.
    bool receivesTouches() const;

    // Removes the view from its parent and the scene, and deletes it later.
    void removeFromSuperview();

    QRectF boundingRect() const override { return bounds(); }
    // Fills the background colour, unless a view inside covers this one whole with opaque
    // pixels (its opaqueArea()), which would paint over every pixel of it at once.
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    bool isCoveredByOpaqueDescendant() const;

signals:
    void sizeChanged();

protected:
    // Touch hooks in the view's coordinates; the default does nothing.
    virtual void touchesBegan(const QPointF&) {}
    virtual void touchesMoved(const QPointF&) {}
    virtual void touchesEnded(const QPointF&) {}
    virtual void layoutSubviews() {}

    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    QSizeF size_;
    QColor background_ = Qt::transparent;
    bool interaction_ = true;
};

// Scales an item about its own centre (the phone's view transform).
void setCenteredScale(QGraphicsObject* item, double scale);

} // namespace kit
