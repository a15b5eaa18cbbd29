/*
 * Creates the indicator on the first progress, keeps it centred and animates it away on dismiss.
 */
#include "DemoDownloadIndicator.h"

#include "kit/Animate.h"
#include "kit/Button.h"

void DemoDownloadIndicator::setProgress(kit::View* screen, double progress)
{
    if (!indicator_) {
        indicator_ = new MVProgressIndicator(screen);
        indicator_->setCenter(screen->bounds().center());
        indicator_->setZValue(2000);
        // The lambda holds its own copy of the cancel function, which the button runs.
        QObject::connect(indicator_->button(), &kit::Button::touchUpInside, indicator_, [cancel = cancel_] { cancel(); });
    }
    indicator_->setProgress(progress);
}

void DemoDownloadIndicator::centreIn(const QRectF& bounds)
{
    if (indicator_) indicator_->setCenter(bounds.center());
}

void DemoDownloadIndicator::dismiss()
{
    if (!indicator_) return;
    QPointer<MVProgressIndicator> indicator = indicator_;
    // Cleared before the animation, so a setProgress during the fade builds a new indicator
    // instead of reusing the one going away.
    indicator_ = nullptr;
    kit::animateSpring(indicator, {{indicator, "scale", 0.3}, {indicator, "opacity", 0.0}}, 0.4, 0, 0.7, 0, [indicator] {
        if (indicator) indicator->removeFromSuperview();
    });
}
