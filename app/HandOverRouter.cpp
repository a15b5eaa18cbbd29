#include "HandOverRouter.h"

#include "KSPasteboard.h"
#include "kit/Dispatch.h"
#include "kit/NavigationController.h"
#include "kit/ViewController.h"

#include <QPointer>

HandOverRouter::HandOverRouter(kit::NavigationController& navigation, ScreenTest takesImage, ScreenTest mustStay,
                               QObject* parent)
    : QObject(parent), navigation_(navigation), takesImage_(std::move(takesImage)), mustStay_(std::move(mustStay))
{
    retry_.setSingleShot(true);
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, &HandOverRouter::step);
    QPointer<HandOverRouter> self(this);
    // Observers hop to the GUI thread in the order they were added: the browser and the
    // editor have acted on the image before the router looks at the screens.
    observer_ = kit::ScopedObserver(kit::NotificationCenter::defaultCenter(), KSPasteboard::kUpdateNotification,
                                    nullptr, [self](const kit::Notification&) {
                                        kit::dispatchMain([self] {
                                            if (self) self->imageArrived();
                                        });
                                    });
}

HandOverRouter::~HandOverRouter() = default;

void HandOverRouter::imageArrived()
{
    // The image posted again by the router itself is for the screen now on top.
    if (repostsPending_ > 0) {
        --repostsPending_;
        return;
    }
    routing_ = true;
    // The screen on top when the image came has acted on it when it takes images and is not
    // covered; any other has not, and whichever taking screen ends on top (closed to by the
    // router or by the screens themselves, as an export that pops to the browser once it
    // is delivered) is told again.
    kit::ViewController* top = navigation_.topViewController();
    needsRetelling_ = navigation_.presentedViewController() || !top || !takesImage_(top);
    step();
}

void HandOverRouter::step()
{
    const QImage image = KSPasteboard::shared().pasteImage();
    if (!routing_ || image.isNull()) {
        routing_ = false;
        return;
    }
    if (navigation_.isTransitioning()) {
        retry_.start();
        return;
    }
    if (navigation_.presentedViewController()) {
        navigation_.dismissViewController(true);
        retry_.start();
        return;
    }
    kit::ViewController* top = navigation_.topViewController();
    if (!top || takesImage_(top)) {
        routing_ = false;
        // The screen on top did not see the image arrive on top: tell it again.
        if (top && needsRetelling_) {
            ++repostsPending_;
            KSPasteboard::shared().setPasteImage(image);
        }
        return;
    }
    if (!mustStay_(top)) navigation_.popViewController(true);
    retry_.start();
}
