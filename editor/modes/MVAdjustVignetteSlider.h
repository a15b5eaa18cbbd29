#pragma once
// The vertical slider at the right edge of the editor that sets the vignette's strength
// while the looks strip is open: from 0 at the bottom of the rail to 1 at the top, shown
// as a number from 0 to 10 beside the finger. At rest half of it lies beyond the screen edge
// and its knob shrinks to a dot a second after it slides in.

#include "MVLayer.h"
#include "MVRailSlider.h"
#include "ModeContext.h"
#include "kit/Clock.h"
#include "kit/Label.h"

class MVAdjustVignetteSlider : public MVRailSlider {
    Q_OBJECT
public:
    MVAdjustVignetteSlider(const QRectF& frame, const ModeContext& context, QGraphicsItem* parent = nullptr);
    ~MVAdjustVignetteSlider() override;

    // The amount (0..1) for a touch at height y: 1 - (y / T limited to 0..1), T the rail height.
    static double amountForY(double y, double trackHeight);

    // Shows the engine's vignette strength when a stored session exists.
    void refreshValue();
    void setThumbPositionWithPercentage(double fraction);
    void trackingPoint(const QPointF& point);
    void setVignetteLinearAmount(double amount);
    // Slides in or out, showing the number only while in.
    void scaleTrack(bool up) override;
    void setHidden(bool hidden);
    bool isHidden() const { return !isVisible(); }
    // The window was resized: the slider moves to its new frame, keeping how far it is slid
    // in and the knob's place along the rail.
    void setRestFrame(const QRectF& frame);
    // Shrinks the knob to its rest size unless the slider is being dragged.
    void thumbTransformAnimationFromDelay();

    MVLayer* track() const { return track_; }
    kit::Label* powerLabel() const { return powerLabel_; }
    double trackHeight() const { return size().height() - 30; }

protected:
    void pointAt(const QPointF& point) override { trackingPoint(point); }

private:
    void layoutControl();

    ModeContext context_;
    MVLayer* track_ = nullptr;
    kit::Label* powerLabel_ = nullptr;
    kit::Clock::Token shrinkTimer_ = 0;
};
