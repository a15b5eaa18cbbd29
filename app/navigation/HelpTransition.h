#pragma once
// The help screen's presentation: the screen underneath shrinks to 0.9 under a dark blur
// and the help screen comes in above; dismissing undoes both. One object serves both
// directions and keeps the snapshot and the blur view between them, so the navigation
// controller keeps a single HelpTransition for the whole process.

#include "kit/ImageView.h"
#include "kit/NavigationController.h"

#include <QImage>
#include <QPointer>

class HelpTransition : public kit::Transition {
public:
    static constexpr double kDuration = 0.35;
    static constexpr double kSnapshotScale = 0.9;

    bool present = false;

    double duration() const override { return kDuration; }
    void animate(kit::TransitionContext& context) override;

    kit::ImageView* snapShot() const { return snapShot_; }
    kit::ImageView* blurEffectView() const { return blurEffectView_; }

    // An opaque picture of the view at the screen's scale.
    static QImage snapshotImage(kit::View* view);

private:
    QPointer<kit::ImageView> snapShot_;
    QPointer<kit::ImageView> blurEffectView_;
};
