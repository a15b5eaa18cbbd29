/*
 * Shares the slide-in and slide-out behaviour between the editor's vertical sliders. The touch
 * handlers run begin, continue and end tracking. These call the subclass's pressAt or pointAt, and
 * scaleTrack animates the slider and knob between the slid-in and rest places.
 */
#include "MVRailSlider.h"

#include "kit/Animate.h"

#include <algorithm>

MVRailSlider::MVRailSlider(const QRectF& frame, QGraphicsItem* parent) : kit::View(parent), restX_(frame.x())
{
    setFrame(frame);
}

double MVRailSlider::knobYForY(double y, double trackHeight)
{
    // The upper bound is at least 16, so the range stays valid for rails under 3 points; for
    // example, T = 300 gives 16 .. 313.
    return std::clamp(y, 16.0, std::max(16.0, trackHeight + 13));
}

void MVRailSlider::makeThumb(QGraphicsItem* parent, double y)
{
    thumb_ = new MVLayer(parent);
    thumb_->setFrame(QRectF(0, y, kKnobSide, kKnobSide));
    thumb_->setBackgroundColor(Qt::white);
    thumb_->setCornerRadius(kKnobSide / 2);
    thumb_->setShadow(7, 0.1);
    thumb_->setTransformOriginPoint(kKnobSide / 2, kKnobSide / 2);
    // The knob's rest x is recorded here; scaleTrack animates relative to it.
    knobX_ = thumb_->x();
}

bool MVRailSlider::beginTracking(const QPointF& point)
{
    // tracking_ is set before pressAt and scaleTrack so overrides already see the finger as down.
    tracking_ = true;
    pressAt(point);
    scaleTrack(true);
    return true;
}

bool MVRailSlider::continueTracking(const QPointF& point)
{
    pointAt(point);
    return true;
}

void MVRailSlider::endTracking()
{
    tracking_ = false;
    scaleTrack(false);
}

void MVRailSlider::scaleTrack(bool up)
{
    if (up) {
        // Slid in, the slider moves kRestShift points left to its place and the knob a further 50
        // points left at full size.
        kit::animate(this, {{this, "x", restX_}, {thumb_, "x", knobX_ - 50}, {thumb_, "scale", 1.0}}, 0.3, 0,
                     QEasingCurve(QEasingCurve::InOutQuad));
    } else {
        kit::animate(this, {{this, "x", restX_ + kRestShift}, {thumb_, "x", knobX_}, {thumb_, "scale", kRestKnobScale}},
                     0.3, 0, QEasingCurve(QEasingCurve::InOutQuad));
    }
}
