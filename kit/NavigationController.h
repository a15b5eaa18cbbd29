#pragma once
// A stack of screens shown one at a time. Pushing puts a screen on top, popping removes
// the top one; each change can be animated by a transition the owner supplies for that
// operation and pair of screens, or by the standard horizontal slide. One screen at a time
// can also be presented over the stack (a modal screen) and dismissed again, animated by a
// transition the owner supplies or by the standard slide up from the bottom. While any
// transition runs the stack takes no input.

#include "kit/ViewController.h"

#include <functional>
#include <memory>
#include <vector>

namespace kit {

class View;

struct TransitionContext {
    View* container;      // holds both views during the transition
    View* fromView;       // the screen going away
    View* toView;         // the screen coming in (already in the container)
    std::function<void()> completeTransition;   // call exactly once when done
};

class Transition {
public:
    virtual ~Transition() = default;
    virtual double duration() const = 0;
    virtual void animate(TransitionContext& context) = 0;
};

enum class NavigationOperation { Push, Pop };

class NavigationController : public ViewController {
    Q_OBJECT
public:
    // Returns the transition for an operation, or null for the standard slide.
    using TransitionProvider =
        std::function<std::unique_ptr<Transition>(NavigationOperation, ViewController* from, ViewController* to)>;

    // Returns the transition for presenting (true) or dismissing (false) a modal screen, or
    // null for the standard slide up.
    using PresentationProvider = std::function<std::unique_ptr<Transition>(bool presenting, ViewController* screen)>;

    explicit NavigationController(QObject* parent = nullptr);
    ~NavigationController() override;

    void setTransitionProvider(TransitionProvider provider) { provider_ = std::move(provider); }
    void setPresentationProvider(PresentationProvider provider) { presentationProvider_ = std::move(provider); }

    // Takes ownership of the screen.
    void pushViewController(ViewController* screen, bool animated);
    // Removes and deletes the top screen (never the root); returns false when only the root is left.
    bool popViewController(bool animated);
    void popToRootViewController(bool animated);

    // Shows a screen over the top screen (takes ownership); ignored while one is presented.
    void presentViewController(ViewController* screen, bool animated);
    // Takes the presented screen away and deletes it.
    void dismissViewController(bool animated);
    ViewController* presentedViewController() const { return presented_; }

    const std::vector<ViewController*>& viewControllers() const { return stack_; }
    ViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    bool isTransitioning() const { return transition_ != nullptr || sliding_; }

    // The screen a person sees on top: the presented screen (the screen on top of a
    // presented navigation), else a screen its owner shows over the stack (a child screen
    // outside the stack, such as a picker), else the top of the stack.
    ViewController* screenOnTop() const;
    // The screen on top's way back; without one, a presented screen is dismissed and a
    // pushed one popped. False when there is nowhere to go back to (the root alone).
    bool goBack() override;
    // The screen on top's undo.
    bool undoLastStep() override;


    // A navigation controller coming on or going off screen (presented, or held by another)
    // passes the news to its top screen.
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // Lays the screens out at the container's size (the main window calls it on resize).
    void layoutScreens();

private:
    ViewController* screenOverStack() const;
    void run(NavigationOperation operation, ViewController* from, ViewController* to, bool animated,
             std::function<void()> done);
    void slide(NavigationOperation operation, View* fromView, View* toView, std::function<void()> done);
    void slideVertically(bool presenting, View* view, std::function<void()> done);
    void animateWith(std::unique_ptr<Transition> transition, View* fromView, View* toView, std::function<void()> done);
    void setInputBlocked(bool blocked);
    static void release(ViewController* screen);

    std::vector<ViewController*> stack_;
    TransitionProvider provider_;
    std::unique_ptr<Transition> transition_;
    bool sliding_ = false;
    PresentationProvider presentationProvider_;
    ViewController* presented_ = nullptr;
};

} // namespace kit
