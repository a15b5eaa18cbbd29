#pragma once
// A full-screen hint: the screen below, blurred and darkened, with a round hole around
// one point and a ring drawn around it, a text in the middle and a "Got it!" button.
// It takes every touch while it is up.

#include "kit/Button.h"
#include "kit/Label.h"
#include "kit/View.h"

#include <QImage>

class RingLayer;

class MVHelpOverlay : public kit::View {
    Q_OBJECT
public:
    static constexpr double kHoleRadius = 50;

    MVHelpOverlay* initHelpOverlayWithText(const QString& text, const QPointF& coordinate, QGraphicsItem* targetView);

    kit::Label* helpLabel() const { return helpLabel_; }
    kit::Button* doneButton() const { return doneButton_; }
    const QImage& blurOverlay() const { return blurOverlay_; }

    // The target's picture at the overlay's size and the screen's scale, darkened; null
    // without a target.
    QImage getBlurImageFromView(QGraphicsItem* view) const;
    void onDoneTap();

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void layoutOverlayWithText(const QString& text, const QPointF& coordinate, QGraphicsItem* targetView);

    kit::Label* helpLabel_ = nullptr;
    kit::Button* doneButton_ = nullptr;
    RingLayer* ring_ = nullptr;
    QImage blurOverlay_;
    QPointF hole_;
};
