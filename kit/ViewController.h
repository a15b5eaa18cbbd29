#pragma once
// A screen: it owns its root view, made on first use, and hears when it comes on and
// goes off screen. Navigation controllers hold screens in a stack.

#include <QObject>
#include <QPointer>
#include <QString>

#include "kit/View.h"

class QKeyEvent;

namespace kit {

class NavigationController;

class ViewController : public QObject {
    Q_OBJECT
public:
    explicit ViewController(QObject* parent = nullptr);
    ~ViewController() override;

    // The root view, loaded (loadView, then viewDidLoad) on first use.
    View* view();
    bool isViewLoaded() const { return view_ != nullptr; }

    // The navigation controller whose stack holds this screen, or null.
    NavigationController* navigationController() const { return navigation_; }
    // The navigation controller that presented this screen (or the navigation controller
    // holding it) over its stack, or null.
    NavigationController* presentingNavigationController() const;
    // Dismisses this screen, or the presented navigation controller that holds it.
    void dismissViewController(bool animated);

    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}

    // What the screen's own back, close or done control does; false when the screen has
    // none (or it is disabled right now). Ways back other than the control (keys) call it.
    virtual bool goBack() { return false; }
    // What the screen's own undo control does; false when it has none or nothing to undo.
    virtual bool undoLastStep() { return false; }
    // A key pressed in the window, before the focused item sees it; true when handled.
    virtual bool keyPressed(const QKeyEvent& /*event*/) { return false; }

protected:
    // Makes the root view; the default is an empty view as large as the main screen.
    virtual View* loadView();
    virtual void viewDidLoad() {}

private:
    friend class NavigationController;
    QPointer<View> view_;   // nulls itself if a parent item deletes the view first
    NavigationController* navigation_ = nullptr;
    NavigationController* presenter_ = nullptr;
};

} // namespace kit
