#pragma once
// The push and pop of the preview, square-crop and export screens: a pushed screen slides
// in from the right while the one below slides out to the left, and a pop reverses it,
// over half a second on a critically damped spring (no bounce).

#include "kit/NavigationController.h"

#include <memory>

class PreviewTransition : public kit::Transition {
public:
    explicit PreviewTransition(bool present) : present_(present) {}

    // A new transition when the preview or the square crop comes or goes; null otherwise
    // (the navigation controller's own slide). For the navigation controller's provider.
    static std::unique_ptr<kit::Transition> forScreens(kit::NavigationOperation operation, kit::ViewController* from,
                                                       kit::ViewController* to);

    bool present() const { return present_; }
    double duration() const override { return 0.5; }
    void animate(kit::TransitionContext& context) override;

private:
    bool present_;
};
