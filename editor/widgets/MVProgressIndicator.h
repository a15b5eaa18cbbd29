#pragma once
// The 80-point progress indicator: a white disc with a ring that fills with the progress
// and the percentage in its middle. The whole disc is a button the owner can wire to
// cancel the work. It pops in when made; its owner places and removes it.

#include "kit/Button.h"
#include "kit/Label.h"
#include "kit/View.h"

class RingLayer;

class MVProgressIndicator : public kit::View {
    Q_OBJECT
public:
    explicit MVProgressIndicator(QGraphicsItem* parent = nullptr);

    double progress() const { return progress_; }
    void setProgress(double progress);
    kit::Button* button() const { return button_; }
    void setButton(kit::Button* button) { button_ = button; }
    kit::Label* progressLabel() const { return progressLabel_; }
    RingLayer* progressCircle() const { return progressCircle_; }
    RingLayer* progressCircleBase() const { return progressCircleBase_; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void buildProgressView();

    double progress_ = 0;
    kit::Button* button_ = nullptr;
    kit::Label* progressLabel_ = nullptr;
    RingLayer* progressCircleBase_ = nullptr;
    RingLayer* progressCircle_ = nullptr;
};
