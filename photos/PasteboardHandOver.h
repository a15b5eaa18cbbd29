#pragma once
// Takes an image another application handed over (the notification "KSPasteBoardUpdate",
// from any thread) to the browser: on the GUI thread, while the browser is the top screen,
// the image goes to `open`. An empty pasteboard or another top screen leaves it alone.

#include "NotificationCenter.h"

#include <QImage>
#include <functional>
#include <memory>

class PasteboardHandOver {
public:
    PasteboardHandOver(std::function<bool()> isTopScreen, std::function<void(const QImage&)> open);

    // What the notification does (also for a look at the pasteboard without one).
    void takeImage() const;

private:
    std::function<bool()> isTopScreen_;
    std::function<void(const QImage&)> open_;
    std::shared_ptr<bool> alive_;
    kit::ScopedObserver observer_;
};
