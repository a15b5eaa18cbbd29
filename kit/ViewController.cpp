/*
 * Makes a screen's root view on first use and finds the navigation controller that presented it,
 * looking first at its own presenter, then at the controller holding it.
 */
#include "kit/ViewController.h"

#include "kit/NavigationController.h"
#include "kit/Screen.h"
#include "kit/View.h"

namespace kit {

ViewController::ViewController(QObject* parent) : QObject(parent) {}

ViewController::~ViewController()
{
    // Null when a parent item already deleted the view, so it is never deleted twice.
    delete view_.data();
}

View* ViewController::view()
{
    if (!view_) {
        view_ = loadView();
        // view_ is set first, so view() called inside viewDidLoad returns it without loading
        // again.
        viewDidLoad();
    }
    return view_;
}

View* ViewController::loadView()
{
    auto* view = new View;
    view->setSize(Screen::size());
    return view;
}

NavigationController* ViewController::presentingNavigationController() const
{
    if (presenter_) return presenter_;
    return navigation_ ? navigation_->presentingNavigationController() : nullptr;
}

void ViewController::dismissViewController(bool animated)
{
    if (NavigationController* presenter = presentingNavigationController()) presenter->dismissViewController(animated);
}

} // namespace kit
