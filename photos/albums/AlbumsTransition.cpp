/*
 * Runs one album-picker transition in the direction the object was built for. It drives the
 * screen's x on a spring and hands the context's completion to the animation, so the navigation
 * stack learns when the transition ended.
 */
#include "AlbumsTransition.h"

#include "kit/Animate.h"
#include "kit/View.h"

#include <QPointer>
#include <QTransform>

void AlbumsTransition::animate(kit::TransitionContext& context)
{
    kit::View* container = context.container;
    // Copied out before branching because the dismissing branch calls it from a lambda that runs
    // after this method has returned.
    std::function<void()> complete = context.completeTransition;
    if (present_) {
        kit::View* presenting = context.fromView;
        kit::View* picker = context.toView;
        for (kit::View* view : {presenting, picker}) {
            // Both views start from the same state whatever an earlier transition left: identity
            // transform, inside the container, filling it and shown.
            view->setTransform(QTransform());
            view->setParentItem(container);
            view->setFrame(container->bounds());
            view->setVisible(true);
        }
        picker->stackBefore(presenting);   // the picker beneath the presenting screen
        presenting->setUserInteractionEnabled(false);
        // The screen ends at 0.9 of the width. For example, in an 800 wide container it stops at x
        // = 720, leaving the picker's left part uncovered.
        kit::animateSpring(container, {{presenting, "x", container->size().width() * kSlide}}, kDuration, 0, 1.0,
                           0, complete);
        return;
    }
    // Both views are guarded, so the completion lambda skips the reparenting when either one was
    // deleted during the spring.
    QPointer<kit::View> returning(context.toView);
    QPointer<kit::View> holder(container);
    returning->setUserInteractionEnabled(true);
    kit::animateSpring(container, {{returning.data(), "x", 0.0}}, kDuration, 0, 1.0, 0.3,
                       [complete, returning, holder] {
                           complete();
                           // The screen belongs in the container again, whatever happened meanwhile.
                           if (returning && holder && returning->parentItem() != holder) returning->setParentItem(holder);
                       });
}
