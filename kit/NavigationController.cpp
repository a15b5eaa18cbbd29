/*
 * Keeps an owned stack of screens plus at most one presented screen over it; every screen becomes
 * a QObject child of this controller, and its view becomes a child of this controller's view.
 * Push, pop, present and dismiss set up the views and send the will-callbacks at once. They then
 * hand a completion closure to run, animateWith, slide or slideVertically, which sends the
 * did-callbacks and frees outgoing screens when the animation ends, or immediately when there is
 * none. While transition_ is held or sliding_ is set, input is blocked and isTransitioning()
 * holds, which gates goBack, undo, present and dismiss.
 */
#include "kit/NavigationController.h"

#include "kit/Animate.h"
#include "kit/View.h"

#include <QGraphicsScene>
#include <algorithm>
#include <QPointer>

namespace kit {

NavigationController::NavigationController(QObject* parent) : ViewController(parent) {}

NavigationController::~NavigationController()
{
    // Screens' views are children of our view: delete the screens (and their views) first.
    delete presented_;
    // Deleted from the top of the stack down to the root.
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) delete *it;
    stack_.clear();
}

void NavigationController::viewWillAppear(bool animated)
{
    // Only the top screen hears about appearance; the screens beneath it are hidden and receive
    // nothing.
    if (ViewController* top = topViewController()) top->viewWillAppear(animated);
}

void NavigationController::viewDidAppear(bool animated)
{
    if (ViewController* top = topViewController()) top->viewDidAppear(animated);
}

void NavigationController::viewWillDisappear(bool animated)
{
    if (ViewController* top = topViewController()) top->viewWillDisappear(animated);
}

void NavigationController::viewDidDisappear(bool animated)
{
    if (ViewController* top = topViewController()) top->viewDidDisappear(animated);
}

void NavigationController::layoutScreens()
{
    for (ViewController* screen : stack_) {
        // Screens whose view was never loaded are skipped; the rest are sized to the container's
        // bounds.
        if (screen->isViewLoaded()) screen->view()->setFrame(view()->bounds());
    }
    if (presented_ && presented_->isViewLoaded()) presented_->view()->setFrame(view()->bounds());
}

ViewController* NavigationController::screenOnTop() const
{
    if (presented_) {
        // Recurses, so a presented navigation showing [A, B] yields B, or whatever B's own
        // navigation has presented.
        if (auto* presentedNavigation = qobject_cast<NavigationController*>(presented_))
            return presentedNavigation->screenOnTop();
        return presented_;
    }
    if (ViewController* over = screenOverStack()) return over;
    return topViewController();
}

ViewController* NavigationController::screenOverStack() const
{
    // Direct QObject children are walked from the last one back; any child that is neither the
    // presented screen nor in the stack, and whose loaded view is visible, counts as over the
    // stack.
    const QList<ViewController*> children = findChildren<ViewController*>(QString(), Qt::FindDirectChildrenOnly);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        ViewController* child = *it;
        if (child == presented_ || std::find(stack_.begin(), stack_.end(), child) != stack_.end()) continue;
        if (child->isViewLoaded() && child->view()->isVisible()) return child;
    }
    return nullptr;
}

bool NavigationController::goBack()
{
    // A screen on its way in or out is past asking.
    if (isTransitioning()) return true;
    // The presented screen gets the first say; if it has nowhere to go, it is dismissed with
    // animation and the request still counts as handled.
    if (presented_) {
        if (!presented_->goBack()) dismissViewController(true);
        return true;
    }
    if (ViewController* over = screenOverStack()) return over->goBack();
    if (ViewController* top = topViewController(); top && top->goBack()) return true;
    // Reached only with nothing over the stack and a top screen that declined; returns false when
    // only the root is left.
    return popViewController(true);
}

bool NavigationController::undoLastStep()
{
    ViewController* top = screenOnTop();
    // No undo is passed on while a transition runs, so a step cannot be undone under a screen that
    // is still moving.
    return top && !isTransitioning() && top->undoLastStep();
}

void NavigationController::pushViewController(ViewController* screen, bool animated)
{
    if (!screen) return;
    // Captured before the push; it is null on the first push, and then run() skips the animation.
    ViewController* from = topViewController();
    screen->setParent(this);
    screen->navigation_ = this;
    stack_.push_back(screen);
    View* toView = screen->view();
    toView->setParentItem(view());
    toView->setFrame(view()->bounds());
    toView->setVisible(true);
    screen->viewWillAppear(animated);
    if (from) from->viewWillDisappear(animated);
    QPointer<ViewController> fromGuard(from), toGuard(screen);
    // Both views stay visible during the animation; the outgoing view is hidden only in the
    // closure. The QPointers turn the callbacks into no-ops for screens deleted in the meantime,
    // for example by popToRootViewController.
    run(NavigationOperation::Push, from, screen, animated && from, [fromGuard, toGuard, animated] {
        if (fromGuard) {
            fromGuard->view()->setVisible(false);
            fromGuard->viewDidDisappear(animated);
        }
        if (toGuard) toGuard->viewDidAppear(animated);
    });
}

bool NavigationController::popViewController(bool animated)
{
    // Example: with [R, A, B], from is B, to is A, and the stack becomes [R, A]; with [R] alone,
    // nothing happens.
    if (stack_.size() < 2) return false;
    ViewController* from = stack_.back();
    stack_.pop_back();
    ViewController* to = stack_.back();
    View* toView = to->view();
    toView->setFrame(view()->bounds());
    toView->setVisible(true);
    // The incoming view goes beneath the outgoing one, so the outgoing view slides off over it.
    toView->stackBefore(from->view());
    from->viewWillDisappear(animated);
    to->viewWillAppear(animated);
    QPointer<ViewController> fromGuard(from), toGuard(to);
    run(NavigationOperation::Pop, from, to, animated, [fromGuard, toGuard, animated] {
        if (fromGuard) {
            fromGuard->viewDidDisappear(animated);
            // The popped screen is freed only after its did-disappear callback.
            release(fromGuard);
        }
        if (toGuard) toGuard->viewDidAppear(animated);
    });
    return true;
}

void NavigationController::release(ViewController* screen)
{
    // Out of our view and ownership at once; freed from the event loop.
    screen->view()->setParentItem(nullptr);
    if (QGraphicsScene* scene = screen->view()->scene()) scene->removeItem(screen->view());
    // Both back links are cleared, so a screen awaiting deletion no longer reaches this
    // controller.
    screen->navigation_ = nullptr;
    screen->presenter_ = nullptr;
    screen->setParent(nullptr);
    screen->deleteLater();
}

void NavigationController::popToRootViewController(bool animated)
{
    // Example: [R, A, B, C] drops B, then A, with no callbacks or animation, leaving [R, C]; the
    // one animated pop then goes from C to R.
    while (stack_.size() > 2) {
        ViewController* middle = stack_[stack_.size() - 2];
        stack_.erase(stack_.end() - 2);
        delete middle;
    }
    popViewController(animated);
}

void NavigationController::run(NavigationOperation operation, ViewController* from, ViewController* to,
                               bool animated, std::function<void()> done)
{
    // Without animation or without an outgoing screen, the closure runs synchronously, before the
    // caller returns.
    if (!animated || !from) {
        done();
        return;
    }
    // The provider is asked anew for each operation; a null provider or a null result falls back
    // to the horizontal slide.
    std::unique_ptr<Transition> transition = provider_ ? provider_(operation, from, to) : nullptr;
    if (!transition) {
        slide(operation, from->view(), to->view(), std::move(done));
        return;
    }
    animateWith(std::move(transition), from->view(), to->view(), std::move(done));
}

void NavigationController::animateWith(std::unique_ptr<Transition> transition, View* fromView, View* toView,
                                       std::function<void()> done)
{
    // A non-null transition_ is what makes isTransitioning() true until completion.
    transition_ = std::move(transition);
    setInputBlocked(true);
    auto context = std::make_shared<TransitionContext>();
    context->container = view();
    context->fromView = fromView;
    context->toView = toView;
    QPointer<NavigationController> self(this);
    context->completeTransition = [self, done = std::move(done)] {
        // A second completion call, or one after the controller is gone, finds no transition and
        // does nothing.
        if (!self || !self->transition_) return;
        self->setInputBlocked(false);
        // The transition may still be on the call stack: free it from the event loop.
        std::shared_ptr<Transition> finished = std::move(self->transition_);
        done();
        // The queued lambda holds the last shared owner, so the transition is destroyed when the
        // event loop runs it, after animate() has returned.
        QMetaObject::invokeMethod(self, [finished] {}, Qt::QueuedConnection);
    };
    transition_->animate(*context);
}

void NavigationController::setInputBlocked(bool blocked)
{
    // Disabling the container's interaction covers every screen inside it at once.
    view()->setUserInteractionEnabled(!blocked);
}

void NavigationController::presentViewController(ViewController* screen, bool animated)
{
    if (!screen) return;
    if (presented_ || isTransitioning()) {
        // Ownership is taken even when the screen is refused, so a refused screen is deleted
        // rather than left with the caller.
        delete screen;
        return;
    }
    ViewController* from = topViewController();
    screen->setParent(this);
    screen->presenter_ = this;
    presented_ = screen;
    View* toView = screen->view();
    toView->setParentItem(view());
    toView->setFrame(view()->bounds());
    toView->setVisible(true);
    // A Z value of 1 keeps the presented view above the stack's views, which stay visible beneath
    // it.
    toView->setZValue(1);
    screen->viewWillAppear(animated);
    QPointer<ViewController> toGuard(screen);
    auto done = [toGuard, animated] {
        if (toGuard) toGuard->viewDidAppear(animated);
    };
    if (!animated || !from) {
        done();
        return;
    }
    std::unique_ptr<Transition> transition = presentationProvider_ ? presentationProvider_(true, screen) : nullptr;
    if (!transition) slideVertically(true, toView, std::move(done));
    else animateWith(std::move(transition), from->view(), toView, std::move(done));
}

void NavigationController::dismissViewController(bool animated)
{
    // presented_ stays set until the closure runs, so the screen still counts as presented while
    // it slides away.
    if (!presented_ || isTransitioning()) return;
    ViewController* screen = presented_;
    ViewController* under = topViewController();
    screen->viewWillDisappear(animated);
    QPointer<ViewController> guard(screen);
    QPointer<NavigationController> self(this);
    auto done = [self, guard, animated] {
        if (self) self->presented_ = nullptr;
        if (!guard) return;
        guard->viewDidDisappear(animated);
        release(guard);
    };
    if (!animated || !under) {
        done();
        return;
    }
    // The screen underneath is made visible before the animation so that it shows as the modal
    // screen moves off.
    if (under->isViewLoaded()) under->view()->setVisible(true);
    std::unique_ptr<Transition> transition = presentationProvider_ ? presentationProvider_(false, screen) : nullptr;
    if (!transition) slideVertically(false, screen->view(), std::move(done));
    else animateWith(std::move(transition), screen->view(), under->view(), std::move(done));
}

void NavigationController::slide(NavigationOperation operation, View* fromView, View* toView,
                                 std::function<void()> done)
{
    const double width = view()->size().width();
    const bool push = operation == NavigationOperation::Push;
    // Example with a width of 400: on a push, the new view goes from 400 to 0 while the old one
    // goes from 0 to -120; on a pop, the new view comes in from -120 while the old one leaves to
    // 400.
    toView->setX(push ? width : -width * 0.3);
    fromView->setX(0);
    sliding_ = true;
    setInputBlocked(true);
    animate(view(), {{toView, "x", 0.0}, {fromView, "x", push ? -width * 0.3 : width}}, 0.35, 0,
            QEasingCurve(QEasingCurve::OutCubic), [this, fromView, done = std::move(done)] {
                sliding_ = false;
                setInputBlocked(false);
                // The outgoing view is put back at x 0, so when it is shown again it sits in
                // place.
                fromView->setX(0);
                done();
            });
}

void NavigationController::slideVertically(bool presenting, View* screenView, std::function<void()> done)
{
    const double height = view()->size().height();
    // Example with a height of 800: presenting moves the view from y 800 to 0, and dismissing
    // moves it from 0 to 800.
    screenView->setY(presenting ? height : 0);
    sliding_ = true;
    setInputBlocked(true);
    animate(view(), {{screenView, "y", presenting ? 0.0 : height}}, 0.35, 0, QEasingCurve(QEasingCurve::OutCubic),
            [this, done = std::move(done)] {
                sliding_ = false;
                setInputBlocked(false);
                done();
            });
}

} // namespace kit
