#include "HelpTransition.h"

#include "ImageEffects.h"
#include "TransitionLayout.h"
#include "kit/Animate.h"
#include "kit/ImageView.h"

#include <QPainter>

namespace {

constexpr double kOverlayZ = 10;
// The dark blur: radius in points, tint and saturation.
constexpr double kDarkBlurRadius = 10;
const QColor kDarkTint = QColor::fromRgbF(0.11f, 0.11f, 0.11f, 0.73f);
constexpr double kDarkSaturation = 1.8;

} // namespace

QImage HelpTransition::snapshotImage(kit::View* view)
{
    const QImage shot = kit::snapshotImage(view);
    QImage opaque(shot.size(), QImage::Format_RGB32);
    opaque.setDevicePixelRatio(shot.devicePixelRatio());
    opaque.fill(Qt::black);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, shot);
    return opaque;
}

void HelpTransition::animate(kit::TransitionContext& context)
{
    kit::View* container = context.container;
    resetToContainer(context);
    const std::function<void()> complete = context.completeTransition;

    if (present) {
        kit::View* presenting = context.fromView;
        const QImage shot = snapshotImage(presenting);
        // The dark blur over what lies under the help screen.
        blurEffectView_ = new kit::ImageView;
        // Blurred as a picture a quarter of the size with a quarter of the radius (the blur
        // hides the difference, and it is sixteen times less work before the first frame),
        // then shown at full size.
        QImage small = shot.scaled(shot.size() / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        small.setDevicePixelRatio(1);
        blurEffectView_->setImage(ImageEffects::applyBlurWithRadius(small, kDarkBlurRadius / 4, ImageEffects::BlurBox,
                                                                   kDarkTint, kDarkSaturation));
        blurEffectView_->setFrame(container->bounds());
        blurEffectView_->setOpacity(0);
        snapShot_ = new kit::ImageView;
        snapShot_->setImage(shot);
        snapShot_->setFrame(container->bounds());
        presenting->setVisible(false);

        snapShot_->setParentItem(container);
        snapShot_->setZValue(kOverlayZ);
        blurEffectView_->setParentItem(container);
        blurEffectView_->setZValue(kOverlayZ + 1);
        context.toView->setZValue(kOverlayZ + 2);

        kit::animateSpring(container, {{snapShot_, "scale", kSnapshotScale}, {blurEffectView_, "opacity", 1.0}},
                           kDuration, 0, 1.0, 0, complete);
        return;
    }

    kit::View* underneath = context.toView;
    if (!snapShot_ || !blurEffectView_) {
        // Nothing kept from a presentation: show the screen underneath and finish.
        underneath->setVisible(true);
        complete();
        return;
    }
    snapShot_->setScale(kSnapshotScale);
    QPointer<kit::ImageView> snapshot = snapShot_, blur = blurEffectView_;
    QPointer<kit::View> under(underneath);
    kit::animateSpring(container, {{snapShot_, "scale", 1.0}, {blurEffectView_, "opacity", 0.0}}, kDuration, 0, 1.0, 0,
                       [snapshot, blur, under, complete] {
                           if (snapshot) snapshot->removeFromSuperview();
                           if (blur) blur->removeFromSuperview();
                           if (under) under->setVisible(true);
                           complete();
                       });
}
