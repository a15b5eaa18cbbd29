#pragma once
// A push that sends the outgoing screen back (it shrinks to 0.88) while the incoming one
// rises from the bottom, and the pop that reverses it. Nothing chooses it today; it is
// kept for screens that want a card-like entrance.

#include "kit/NavigationController.h"

#include <QPointer>

class PushBackTransition : public kit::Transition {
public:
    static constexpr double kDuration = 0.5;
    static constexpr double kBackScale = 0.88;

    bool present = false;

    double duration() const override { return kDuration; }
    void animate(kit::TransitionContext& context) override;

private:
    QPointer<kit::View> snapshot_;
};
