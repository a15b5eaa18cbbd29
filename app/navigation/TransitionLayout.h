#pragma once
// What the shell's own transitions do first: both screens back at full size, each filling
// the container, whatever an earlier transition left them at.

#include "kit/NavigationController.h"
#include "kit/View.h"

inline void resetToContainer(kit::TransitionContext& context)
{
    for (kit::View* view : {context.fromView, context.toView}) {
        view->setScale(1);
        view->setFrame(context.container->bounds());
    }
}
