#include "kit/Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <cassert>

namespace kit {

bool isMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void dispatchMain(std::function<void()> fn, QObject* guard)
{
    // A queued call on the guard is dropped by Qt when the guard is destroyed first.
    // Work that finishes on another thread after the application has gone (at quit, or at
    // the end of a test) has nobody left to deliver to: it is dropped.
    QObject* context = guard ? guard : QCoreApplication::instance();
    if (!context) return;
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

void dispatchMainSync(const std::function<void()>& fn)
{
    assert(!isMainThread() && "dispatchMainSync called on the main thread");
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&fn] { fn(); },
                              Qt::BlockingQueuedConnection);
}

void dispatchBackground(QueuePriority priority, std::function<void()> fn)
{
    int poolPriority = 0;
    switch (priority) {
    case QueuePriority::High: poolPriority = 3; break;
    case QueuePriority::Default: poolPriority = 2; break;
    case QueuePriority::Low: poolPriority = 1; break;
    case QueuePriority::Background: poolPriority = 0; break;
    }
    QThreadPool::globalInstance()->start(std::move(fn), poolPriority);
}

} // namespace kit
