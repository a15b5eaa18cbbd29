#pragma once
// A stroked circle that can be drawn partly: from the leftmost point clockwise, as far as
// its stroke end (0 nothing, 1 the whole circle, more than 1 still the whole circle).
// Its stroke end, colour and rotation are animatable properties.

#include <QColor>
#include <QGraphicsObject>

class RingLayer : public QGraphicsObject {
    Q_OBJECT
    Q_PROPERTY(double strokeEnd READ strokeEnd WRITE setStrokeEnd)
    Q_PROPERTY(QColor strokeColor READ strokeColor WRITE setStrokeColor)
public:
    RingLayer(double radius, double lineWidth, QGraphicsItem* parent = nullptr);

    double strokeEnd() const { return strokeEnd_; }
    void setStrokeEnd(double end);
    QColor strokeColor() const { return strokeColor_; }
    void setStrokeColor(const QColor& color);
    void setFillColor(const QColor& color);
    void setRoundCaps(bool round) { roundCaps_ = round; update(); }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    double radius_;
    double lineWidth_;
    double strokeEnd_ = 1.0;
    QColor strokeColor_ = Qt::white;
    QColor fillColor_ = Qt::transparent;
    bool roundCaps_ = false;
};
