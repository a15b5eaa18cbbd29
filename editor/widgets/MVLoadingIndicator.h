#pragma once
// The 55-point waiting indicator: a white disc with a spinning arc that breathes between
// 15 % and 85 % of a circle and changes between blue and red. It animates from the moment
// it is made until it is removed; its owner places it.

#include "kit/View.h"

class QAbstractAnimation;
class RingLayer;

class MVLoadingIndicator : public kit::View {
    Q_OBJECT
public:
    explicit MVLoadingIndicator(QGraphicsItem* parent = nullptr);

    RingLayer* arc() const { return arc_; }
    bool isAnimating() const;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void buildAnimation();

    RingLayer* arc_ = nullptr;
    std::vector<QAbstractAnimation*> animations_;
};
