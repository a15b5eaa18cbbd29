/*
 * Posts background and termination notifications from the main window's state changes and the
 * application's quit, with inBackground_ keeping each entry into background to a single post.
 */
#include "kit/AppLifecycle.h"

#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace kit {

AppLifecycle::AppLifecycle(QWidget* mainWindow, QObject* parent) : QObject(parent), window_(mainWindow)
{
    if (window_) window_->installEventFilter(this);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        enterBackground();
        // On quit, background is posted first (unless already in it), then will-terminate.
        NotificationCenter::defaultCenter().post(kWillTerminateNotification);
    });
}

bool AppLifecycle::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::WindowStateChange) {
        // Restoring the window clears the flag so the next minimise posts again.
        if (window_->isMinimized()) enterBackground();
        else inBackground_ = false;
    }
    return QObject::eventFilter(watched, event);
}

void AppLifecycle::enterBackground()
{
    if (inBackground_) return;
    inBackground_ = true;
    NotificationCenter::defaultCenter().post(kDidEnterBackgroundNotification);
}

} // namespace kit
