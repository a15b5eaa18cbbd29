#pragma once
// The soft glow behind a top-bar button: a disc of radius 0.3 x the smaller side that
// fades from 40 % white at its centre to nothing.

#include "kit/View.h"

class CARadialGradientLayer : public kit::View {
    Q_OBJECT
public:
    explicit CARadialGradientLayer(QGraphicsItem* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};
