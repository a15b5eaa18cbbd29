#include "kit/NavigationController.h"

#include "kit/Animate.h"
#include "kit/View.h"

#include <QGraphicsScene>
#include <QPointer>

namespace kit {

NavigationController::NavigationController(QObject* parent) : ViewController(parent) {}

NavigationController::~NavigationController()
{
    // Screens' views are children of our view: delete the screens (and their views) first.
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) delete *it;
    stack_.clear();
}

void NavigationController::layoutScreens()
{
    for (ViewController* screen : stack_) {
        if (screen->isViewLoaded()) screen->view()->setFrame(view()->bounds());
    }
}

void NavigationController::pushViewController(ViewController* screen, bool animated)
{
    if (!screen) return;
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
    if (stack_.size() < 2) return false;
    ViewController* from = stack_.back();
    stack_.pop_back();
    ViewController* to = stack_.back();
    View* toView = to->view();
    toView->setFrame(view()->bounds());
    toView->setVisible(true);
    toView->stackBefore(from->view());
    from->viewWillDisappear(animated);
    to->viewWillAppear(animated);
    QPointer<ViewController> fromGuard(from), toGuard(to);
    run(NavigationOperation::Pop, from, to, animated, [fromGuard, toGuard, animated] {
        if (fromGuard) {
            fromGuard->viewDidDisappear(animated);
            // Out of the stack's view and ownership at once; freed from the event loop.
            fromGuard->view()->setParentItem(nullptr);
            if (QGraphicsScene* scene = fromGuard->view()->scene()) scene->removeItem(fromGuard->view());
            fromGuard->navigation_ = nullptr;
            fromGuard->setParent(nullptr);
            fromGuard->deleteLater();
        }
        if (toGuard) toGuard->viewDidAppear(animated);
    });
    return true;
}

void NavigationController::popToRootViewController(bool animated)
{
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
    if (!animated || !from) {
        done();
        return;
    }
    std::unique_ptr<Transition> transition = provider_ ? provider_(operation, from, to) : nullptr;
    if (!transition) {
        slide(operation, from->view(), to->view(), std::move(done));
        return;
    }
    transition_ = std::move(transition);
    auto context = std::make_shared<TransitionContext>();
    context->container = view();
    context->fromView = from->view();
    context->toView = to->view();
    QPointer<NavigationController> self(this);
    context->completeTransition = [self, done = std::move(done)] {
        if (!self) return;
        done();
        // The transition may still be on the call stack: free it from the event loop.
        std::shared_ptr<Transition> finished = std::move(self->transition_);
        QMetaObject::invokeMethod(self, [finished] {}, Qt::QueuedConnection);
    };
    transition_->animate(*context);
}

void NavigationController::slide(NavigationOperation operation, View* fromView, View* toView,
                                 std::function<void()> done)
{
    const double width = view()->size().width();
    const bool push = operation == NavigationOperation::Push;
    toView->setX(push ? width : -width * 0.3);
    fromView->setX(0);
    sliding_ = true;
    animate(view(), {{toView, "x", 0.0}, {fromView, "x", push ? -width * 0.3 : width}}, 0.35, 0,
            QEasingCurve(QEasingCurve::OutCubic), [this, fromView, done = std::move(done)] {
                sliding_ = false;
                fromView->setX(0);
                done();
            });
}

} // namespace kit
