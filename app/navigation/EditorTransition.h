#pragma once
// The editor's push and pop. Pushing, the tapped grid thumbnail grows from its cell to the
// photo's place inside the editor's photo area while the browser slides out to the left
// and the editor slides in from the right; a waiting indicator sits in the middle and
// fades once the editor is there. Popping, the editor slides out to the right over the
// browser coming back from the left. A new one is made for every push or pop.

#include "kit/NavigationController.h"

#include <QImage>
#include <QRectF>

class EditorTransition : public kit::Transition {
public:
    static constexpr double kDuration = 0.5;

    bool present = false;
    QRectF transitionFrameFrom;
    QRectF transitionFrameTo;
    QImage transitionImage;

    double duration() const override { return kDuration; }
    void animate(kit::TransitionContext& context) override;

private:
    void push(kit::TransitionContext& context);
    void pop(kit::TransitionContext& context);
};
