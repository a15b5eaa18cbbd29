/*
 * Animates the album picker's presentation and dismissal. Presenting stacks the picker under the
 * presenting screen and springs that screen right. Dismissing springs the returning screen back to
 * x 0 and resets its z value once the spring ends.
 */
#include "AlbumsTransition.h"

#include "kit/Animate.h"

#include <QPointer>

void AlbumsTransition::animate(kit::TransitionContext& context)
{
    kit::View* container = context.container;
    const std::function<void()> complete = context.completeTransition;
    if (present) {
        kit::View* picker = context.toView;
        kit::View* presenting = context.fromView;
        for (kit::View* view : {picker, presenting}) {
            view->setScale(1);
            view->setFrame(container->bounds());
        }
        // The picker under the screen that presents it.
        picker->setZValue(0);
        presenting->setZValue(1);
        presenting->setUserInteractionEnabled(false);
        // With kOpenFraction 0.9 and a 400-point container, the presenting screen ends at x 360,
        // leaving a 40-point strip that takes no touches.
        kit::animateSpring(container, {{presenting, "x", container->bounds().width() * kOpenFraction}}, kDuration, 0,
                           1.0, 0, complete);
        return;
    }
    kit::View* returning = context.toView;
    returning->setUserInteractionEnabled(true);
    // The completion runs later, so it reaches the view through a QPointer and skips the z reset
    // if the view has been destroyed by then.
    QPointer<kit::View> guard(returning);
    kit::animateSpring(container, {{returning, "x", 0.0}}, kDuration, 0, 1.0, 0.3, [guard, complete] {
        if (guard) guard->setZValue(0);
        complete();
    });
}
