/*
 * Animates a navigation push and the matching pop. When present is set, a snapshot stands in for
 * the hidden outgoing view and shrinks to kBackScale while the incoming view springs up from below
 * the container. Otherwise the revealed view grows from kBackScale back to full size while the
 * leaving view drops by the container's height. Each completion block holds guarded pointers, so
 * it skips views destroyed during the spring, and it calls completeTransition last.
 */
#include "PushBackTransition.h"

#include "kit/Animate.h"
#include "kit/ImageView.h"

void PushBackTransition::animate(kit::TransitionContext& context)
{
    kit::View* container = context.container;
    kit::View* from = context.fromView;
    kit::View* to = context.toView;
    const double height = container->bounds().height();
    const std::function<void()> complete = context.completeTransition;
    if (present) {
        kit::ImageView* snapshot = kit::snapshotView(from);
        snapshot_ = snapshot;
        from->setVisible(false);
        snapshot->setParentItem(container);
        // The incoming view must sit above the shrinking snapshot, so it gets the higher z value.
        snapshot->setZValue(10);
        to->setZValue(11);
        // A y equal to the container's height puts the incoming view just below the bottom edge,
        // out of sight.
        to->setY(height);
        QPointer<kit::View> guard(snapshot), incoming(to);
        kit::animateSpring(container, {{snapshot, "scale", kBackScale}, {to, "y", 0.0}}, kDuration, 0, 1.0, 0,
                           [guard, incoming, complete] {
                               if (guard) guard->removeFromSuperview();
                               if (incoming) incoming->setZValue(0);
                               complete();
                           });
        return;
    }
    // The revealed view goes under the leaving one, so the leaving view slides off on top of it.
    to->stackBefore(from);
    to->setScale(kBackScale);
    QPointer<kit::View> outgoing(from);
    kit::animateSpring(container, {{to, "scale", 1.0}, {from, "y", height}}, kDuration, 0, 1.0, 0.3,
                       [outgoing, complete] {
                           if (outgoing) outgoing->setY(0);
                           complete();
                       });
}
