/*
 * Calls the callback about every 16 ms from a precise QTimer, passing the seconds since
 * construction and a nominal 1/60 s frame. start() and stop() set whether the link is wanted, and
 * updatePaused() decides whether the timer actually runs. The event filter on the window calls
 * updatePaused() again on show, hide, activation and window-state changes, so ticks stop while the
 * window is minimised or has lost focus.
 */
#include "kit/DisplayLink.h"

#include <QEvent>
#include <QWidget>

namespace kit {

DisplayLink::DisplayLink(QWidget* window, Callback callback, QObject* parent)
    : QObject(parent), window_(window), callback_(std::move(callback))
{
    timer_.setTimerType(Qt::PreciseTimer);
    // 16 ms is close to 60 Hz; frameDuration() still reports exactly 1/60 s, whatever the real
    // spacing of ticks.
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, &DisplayLink::tick);
    clock_.start();
    if (window_) window_->installEventFilter(this);
}

void DisplayLink::start()
{
    started_ = true;
    updatePaused();
}

void DisplayLink::stop()
{
    started_ = false;
    timer_.stop();
}

bool DisplayLink::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::WindowStateChange:
        case QEvent::ActivationChange:
        case QEvent::Show:
        case QEvent::Hide:
            updatePaused();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void DisplayLink::updatePaused()
{
    // "Inactive" means the window lost the focus it once had: a window that never got it
    // (no window manager, as under a bare X server) keeps running.
    if (window_ && window_->isActiveWindow()) everActive_ = true;
    const bool inactive = window_ && everActive_ && window_->isVisible() && !window_->isActiveWindow();
    paused_ = window_ && (window_->isMinimized() || inactive);
    if (started_ && !paused_) {
        // The timer is restarted only when it is stopped, so a burst of window events does not
        // keep pushing the next tick back.
        if (!timer_.isActive()) timer_.start();
    } else {
        timer_.stop();
    }
}

void DisplayLink::tick()
{
    // The timestamp comes from a clock started in the constructor, not when start() is called.
    if (callback_) callback_(clock_.nsecsElapsed() / 1e9, frameDuration());
}

} // namespace kit
