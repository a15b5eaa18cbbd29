/*
 * Ties the vignette strength in the engine to the knob's height on a vertical rail. trackingPoint
 * is the single path for both finger moves (through pointAt) and refreshes from the engine: it
 * turns a height into an amount, writes that amount to the engine, sets the number beside the knob
 * and moves the knob and number. setHidden and the shrink timer handle the slide-in, and
 * MVRailSlider handles the sliding out and back. The destructor cancels the timer so its callback
 * cannot run after the slider is gone.
 */
#include "MVAdjustVignetteSlider.h"

#include "ModeContext.h"
#include "kit/Animate.h"
#include "kit/Assets.h"

#include <algorithm>
#include <cmath>

MVAdjustVignetteSlider::MVAdjustVignetteSlider(const QRectF& frame, const ModeContext& context, QGraphicsItem* parent)
    : MVRailSlider(frame, parent), context_(context)
{
    // Builds the rail, knob and number once; refreshValue at its end moves the knob to the
    // engine's strength.
    layoutControl();
}

MVAdjustVignetteSlider::~MVAdjustVignetteSlider()
{
    // A pending shrink callback captures this, so it must not outlive the slider.
    if (shrinkTimer_) kit::Clock::shared().cancel(shrinkTimer_);
}

void MVAdjustVignetteSlider::layoutControl()
{
    // The slider starts at rest, kRestShift points right of its place.
    setX(restX_ + kRestShift);
    const double w = size().width();
    const double t = trackHeight();

    track_ = new MVLayer(this);
    // The 6-point rail is centred horizontally and starts 15 points down, which matches the 30
    // points trackHeight leaves for margins.
    track_->setFrame(QRectF(std::round((w - 6) / 2), 15, 6, t));
    track_->setBackgroundColor(QColor(28, 29, 34));
    track_->setCornerRadius(4);
    track_->setShadow(7, 0.1);

    // The knob's top at T - 20 puts its centre at T + 5 until refreshValue moves it.
    makeThumb(this, std::round(t - 20));
    thumb_->setBorder(8, Qt::white);

    powerLabel_ = new kit::Label(this);
    // The number sits 50 points left of the knob, where the knob stands once slid in.
    powerLabel_->setFrame(thumb_->frame().translated(-50, 0));
    powerLabel_->setText("0");
    powerLabel_->setAlignment(Qt::AlignCenter);
    powerLabel_->setFont(kit::Assets::font("NotoSans", 14));
    powerLabel_->setTextColor(Qt::black);
    powerLabel_->setVisible(false);
    refreshValue();
}

double MVAdjustVignetteSlider::amountForY(double y, double trackHeight)
{
    if (trackHeight <= 0) return 0;
    // For example, with T = 300, y = 0 gives 1, y = 150 gives 0.5, and y = 400 is limited to 300
    // and gives 0.
    return 1.0 - std::clamp(y / trackHeight, 0.0, 1.0);
}

void MVAdjustVignetteSlider::refreshValue()
{
    MirovaSystem* engine = context_.engine();
    if (!engine || !context_.hasStoredSession()) return;
    // Passing 1 - strength as the height fraction makes amountForY give the strength back; for
    // example, 0.3 becomes y = 0.7 T and then amount 0.3. This also writes that amount back to the
    // engine.
    setThumbPositionWithPercentage(1.0 - engine->vignetteStrength());
}

void MVAdjustVignetteSlider::setThumbPositionWithPercentage(double fraction)
{
    trackingPoint(QPointF(thumb_->x(), trackHeight() * fraction));
}

void MVAdjustVignetteSlider::trackingPoint(const QPointF& point)
{
    const double t = trackHeight();
    const double amount = amountForY(point.y(), t);
    setVignetteLinearAmount(amount);
    // The %.f format rounds to a whole number, so an amount of 0.46 shows as 5.
    powerLabel_->setText(QString::asprintf("%.f", std::fabs(amount * 10)));
    // The knob's and the label's centres follow the finger.
    const double y = knobYForY(point.y(), t);
    thumb_->setY(y - kKnobSide / 2);
    powerLabel_->setY(y - powerLabel_->size().height() / 2);
}

void MVAdjustVignetteSlider::setVignetteLinearAmount(double amount)
{
    if (MirovaSystem* engine = context_.engine()) engine->setVignetteAmount(float(amount));
}

void MVAdjustVignetteSlider::scaleTrack(bool up)
{
    powerLabel_->setVisible(up);
    MVRailSlider::scaleTrack(up);
}

void MVAdjustVignetteSlider::setRestFrame(const QRectF& frame)
{
    const double shift = x() - restX_;
    const double oldTrack = trackHeight();
    const double knobCentre = thumb_->y() + kKnobSide / 2;
    restX_ = frame.x();
    setSize(frame.size());
    setPos(restX_ + shift, frame.y());
    const double t = trackHeight();
    track_->setFrame(QRectF(track_->x(), track_->y(), track_->size().width(), t));
    // The knob keeps its relative place: its centre's range 16 .. T + 13 is T - 3 long. For
    // example, old T = 300 and centre 151.5 give a fraction of 0.5, and a new T = 400 puts the
    // centre at 16 + 0.5 × 397 = 214.5. The engine's amount is left as it is.
    const double fraction = oldTrack > 0 ? (knobCentre - 16) / std::max(1.0, oldTrack - 3) : 1.0;
    const double y = knobYForY(16 + fraction * std::max(1.0, t - 3), t);
    thumb_->setY(y - kKnobSide / 2);
    powerLabel_->setY(y - powerLabel_->size().height() / 2);
}

void MVAdjustVignetteSlider::setHidden(bool hidden)
{
    setVisible(!hidden);
    if (hidden) return;
    // On showing, the knob is full size and the slider springs from 50 points right of its place
    // to its rest shift.
    thumb_->setScale(1.0);
    setX(restX_ + 50);
    // Any older timer is cancelled, so only one shrink can be pending.
    if (shrinkTimer_) kit::Clock::shared().cancel(shrinkTimer_);
    shrinkTimer_ = 0;
    kit::animateSpring(this, {{this, "x", restX_ + kRestShift}}, 0.3, 0, 1.0, 0, [this] {
        if (shrinkTimer_) kit::Clock::shared().cancel(shrinkTimer_);
        shrinkTimer_ = kit::Clock::shared().callAfter(1.0, this, [this] {
            shrinkTimer_ = 0;
            thumbTransformAnimationFromDelay();
        });
    });
}

void MVAdjustVignetteSlider::thumbTransformAnimationFromDelay()
{
    // While a finger is down the knob stays full size; endTracking shrinks it through
    // scaleTrack(false) anyway.
    if (isTracking()) return;
    kit::animate(this, {{thumb_, "scale", kRestKnobScale}}, 0.3, 0, QEasingCurve(QEasingCurve::InOutQuad));
}
