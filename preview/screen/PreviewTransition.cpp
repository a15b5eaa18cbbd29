/*
 * Slides screens sideways on a spring. forScreens chooses this transition only when the screen
 * pushed or popped is the preview or the square crop. animate moves both views by the container's
 * width over duration() and then reports completion through the context.
 */
#include "PreviewTransition.h"

#include "PreviewInstagramViewController.h"
#include "PreviewViewController.h"

#include "kit/Animate.h"
#include "kit/View.h"

#include <QPointer>

void PreviewTransition::animate(kit::TransitionContext& context)
{
    kit::View* container = context.container;
    QPointer<kit::View> from = context.fromView, to = context.toView;
    const double width = container->bounds().width();
    // Both views start untransformed and filling the container, so each x offset is measured from
    // 0.
    for (kit::View* view : {context.fromView, context.toView}) {
        view->setTransform(QTransform());
        view->setFrame(container->bounds());
    }
    auto complete = context.completeTransition;
    if (present_) {
        // In from the right (already on top), not touchable until it has arrived.
        to->setX(width);
        to->setUserInteractionEnabled(false);
        kit::animateSpring(container, {{from, "x", -width}, {to, "x", 0.0}}, duration(), 0, 1.0, 0,
                           [to, complete] {
                               if (to) to->setUserInteractionEnabled(true);
                               complete();
                           });
    } else {
        // Back from the left, beneath the screen that leaves to the right.
        to->stackBefore(from);
        to->setX(-width);
        kit::animateSpring(container, {{to, "x", 0.0}, {from, "x", width}}, duration(), 0, 1.0, 0,
                           [complete] { complete(); });
    }
}

std::unique_ptr<kit::Transition> PreviewTransition::forScreens(kit::NavigationOperation operation,
                                                               kit::ViewController* from, kit::ViewController* to)
{
    const bool push = operation == kit::NavigationOperation::Push;
    // On a push the arriving screen decides; on a pop, the leaving one.
    kit::ViewController* moving = push ? to : from;
    if (qobject_cast<PreviewViewController*>(moving) || qobject_cast<PreviewInstagramViewController*>(moving))
        return std::make_unique<PreviewTransition>(push);
    return nullptr;
}
