/*
 * Listens for the pasteboard's update notification and, on the GUI thread, passes the pasted image
 * to open while the browser is the top screen.
 */
#include "PasteboardHandOver.h"

#include "KSPasteboard.h"
#include "kit/Dispatch.h"

#include <memory>

PasteboardHandOver::PasteboardHandOver(std::function<bool()> isTopScreen, std::function<void(const QImage&)> open)
    : isTopScreen_(std::move(isTopScreen)), open_(std::move(open)), alive_(std::make_shared<bool>(true))
{
    // The observer goes with this object; the hop to the GUI thread checks that it is still there.
    std::weak_ptr<bool> alive = alive_;
    observer_ = kit::ScopedObserver(kit::NotificationCenter::defaultCenter(), KSPasteboard::kUpdateNotification, nullptr,
                                    [this, alive](const kit::Notification&) {
                                        kit::dispatchMain([this, alive] {
                                            // alive_ dies with the object, so a hop that runs
                                            // after the object is destroyed finds the weak pointer
                                            // empty and does not touch this.
                                            if (alive.lock()) takeImage();
                                        });
                                    });
}

void PasteboardHandOver::takeImage() const
{
    // The pasteboard is read at each call, so an update with no image in it does nothing.
    const QImage image = KSPasteboard::shared().pasteImage();
    if (image.isNull() || !isTopScreen_()) return;
    open_(image);
}
