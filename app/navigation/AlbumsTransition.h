#pragma once
// The album picker's presentation: the picker lies underneath and the screen that
// presents it slides right by 0.9 of the width, keeping a strip visible that takes no
// touches; dismissing slides that screen back. A new one is made for each direction.

#include "kit/NavigationController.h"

class AlbumsTransition : public kit::Transition {
public:
    static constexpr double kDuration = 0.5;
    static constexpr double kOpenFraction = 0.9;

    bool present = false;
    void setPresent(bool value) { present = value; }

    double duration() const override { return kDuration; }
    void animate(kit::TransitionContext& context) override;
};
