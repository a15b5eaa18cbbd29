/*
 * Presents the album picker over the top screen as a child of the navigation controller, not as an
 * entry on its stack. presentAlbumPicker builds the picker, adds its view and runs an
 * AlbumsTransition in. The picker's dismiss handler runs the reverse transition and then deletes
 * it. presentedAlbumPicker finds the picker among the navigation controller's direct children,
 * which keeps a second one from opening. The shared flags shown and dismissing make resize
 * handling wait for the present animation to finish and stop once dismissal starts. They also make
 * a repeated dismiss do nothing.
 */
#include "AlbumPickerPresentation.h"

#include "AlbumsTransition.h"
#include "PhotoAlbumsViewController.h"
#include "kit/Dispatch.h"
#include "kit/NavigationController.h"

#include <QPointer>
#include <memory>

namespace {

// Runs one album transition; the transition lives until its completion has run.
void runTransition(bool present, kit::View* container, kit::View* from, kit::View* to, std::function<void()> done)
{
    auto transition = std::make_shared<AlbumsTransition>(present);
    kit::TransitionContext context{container, from, to, [transition, done = std::move(done)] {
                                       if (done) done();
                                   }};
    transition->animate(context);
}

} // namespace

PhotoAlbumsViewController* presentedAlbumPicker(const kit::NavigationController& navigation)
{
    // An empty name matches any object name, and only direct children are searched.
    return navigation.findChild<PhotoAlbumsViewController*>(QString(), Qt::FindDirectChildrenOnly);
}

PhotoAlbumsViewController* presentAlbumPicker(kit::NavigationController& navigation, KSPhotoLibrary& library)
{
    kit::ViewController* presenting = navigation.topViewController();
    // Nothing is presented without a top controller, or while a picker already exists; the result
    // is then null.
    if (!presenting || presentedAlbumPicker(navigation)) return nullptr;

    // The parent is the navigation controller, which makes presentedAlbumPicker find this picker.
    auto* picker = new PhotoAlbumsViewController(&library, &navigation);
    QPointer<PhotoAlbumsViewController> pickerGuard(picker);
    QPointer<kit::ViewController> presentingGuard(presenting);
    QPointer<kit::NavigationController> navigationGuard(&navigation);
    auto dismissing = std::make_shared<bool>(false);
    picker->setDismissHandler([pickerGuard, presentingGuard, navigationGuard, dismissing] {
        // Dismissal runs once and only while the picker, the presenting screen and the navigation
        // controller all still exist.
        if (*dismissing || !pickerGuard || !presentingGuard || !navigationGuard) return;
        *dismissing = true;
        pickerGuard->viewWillDisappear(true);
        runTransition(false, navigationGuard->view(), pickerGuard->view(), presentingGuard->view(), [pickerGuard] {
            if (!pickerGuard) return;
            pickerGuard->viewDidDisappear(true);
            if (pickerGuard->isViewLoaded()) pickerGuard->view()->removeFromSuperview();
            // The picker is unparented before deleteLater, so presentedAlbumPicker stops finding
            // it and a new picker can open at once.
            pickerGuard->setParent(nullptr);
            pickerGuard->deleteLater();
        });
    });

    kit::View* pickerView = picker->view();
    // The picker's view goes into the navigation view and covers its full bounds.
    pickerView->setParentItem(navigation.view());
    pickerView->setFrame(navigation.view()->bounds());
    picker->viewWillAppear(true);
    auto shown = std::make_shared<bool>(false);
    runTransition(true, navigation.view(), presenting->view(), pickerView, [pickerGuard, shown] {
        *shown = true;
        if (pickerGuard) pickerGuard->viewDidAppear(true);
    });
    // A resized window lays the stack's screens out again: once that is done, the picker
    // fills the new size and the screen above it is moved aside again.
    QObject::connect(navigation.view(), &kit::View::sizeChanged, picker,
                     [pickerGuard, presentingGuard, navigationGuard, shown, dismissing] {
                         kit::dispatchMain([pickerGuard, presentingGuard, navigationGuard, shown, dismissing] {
                             if (!*shown || *dismissing || !pickerGuard || !presentingGuard || !navigationGuard) return;
                             const QRectF bounds = navigationGuard->view()->bounds();
                             pickerGuard->view()->setFrame(bounds);
                             // The screen underneath is pushed to the right by kSlide of the new
                             // width, matching its position after the transition.
                             presentingGuard->view()->setX(bounds.width() * AlbumsTransition::kSlide);
                         });
                     });
    return picker;
}
