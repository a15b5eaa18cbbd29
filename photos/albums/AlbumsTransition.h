#pragma once
// The album picker's entrance and exit. Presenting, the picker's view lies beneath the
// presenting screen, which slides right by 0.9 of the container's width on a critically
// damped spring (0.5 s) and takes no touches while it stays there. Dismissing, the screen
// slides back (initial velocity 0.3) and takes touches again.
//
// Context: presenting, fromView is the presenting screen and toView the picker; dismissing,
// fromView is the picker and toView the screen being returned to.

#include "kit/NavigationController.h"

class AlbumsTransition : public kit::Transition {
public:
    static constexpr double kDuration = 0.5;
    static constexpr double kSlide = 0.9;   // of the container's width

    explicit AlbumsTransition(bool present = false) : present_(present) {}

    bool present() const { return present_; }
    void setPresent(bool present) { present_ = present; }

    double duration() const override { return kDuration; }
    void animate(kit::TransitionContext& context) override;

private:
    bool present_;
};
