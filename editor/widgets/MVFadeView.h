#pragma once
// A gradient from clear at the top to 70 % black at the bottom, as wide as the screen.

#include "kit/View.h"

class MVFadeView : public kit::View {
    Q_OBJECT
public:
    explicit MVFadeView(QGraphicsItem* parent = nullptr);
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};
