#pragma once
// Brings a handed-over image to a screen that takes it. The photo browser and the editor
// act on "KSPasteBoardUpdate" only while they are the top screen; when the image arrives
// over another screen (the preview, the export screen, the square crop, or a presented
// settings, help or album screen), the router closes screens until one that takes it is on
// top, and posts the image again for it. A screen that must not close now (an export
// being delivered) is waited for, as is a transition under way; once it is over (the export
// delivered, and its screens closed by the export itself or by the router) the taking screen
// on top is told. An image cleared in the meantime (declined, or taken) ends the wait.
//
// The application tells the router which screens take the image and which are busy; it
// keeps no other state than its retry timer. GUI thread only.

#include "NotificationCenter.h"

#include <QObject>
#include <QTimer>
#include <functional>

namespace kit {
class NavigationController;
class ViewController;
} // namespace kit

class HandOverRouter : public QObject {
    Q_OBJECT
public:
    using ScreenTest = std::function<bool(kit::ViewController*)>;
    static constexpr int kRetryMs = 100;

    // takesImage: the browser and the editor. mustStay: a screen that cannot close now.
    HandOverRouter(kit::NavigationController& navigation, ScreenTest takesImage, ScreenTest mustStay,
                   QObject* parent = nullptr);
    ~HandOverRouter() override;

    // Whether the router is closing screens or waiting for its turn.
    bool isRouting() const { return routing_; }

private:
    void imageArrived();
    void step();

    kit::NavigationController& navigation_;
    ScreenTest takesImage_;
    ScreenTest mustStay_;
    kit::ScopedObserver observer_;
    QTimer retry_;
    bool routing_ = false;
    bool needsRetelling_ = false;   // the screen on top at the image's arrival did not take it
    int repostsPending_ = 0;
};
