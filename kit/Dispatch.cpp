#include "kit/Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace kit {

namespace {

enum class StepState { Waiting, Running, Done, Abandoned };

struct Handshake {
    std::mutex mutex;
    std::condition_variable changed;
    StepState state = StepState::Waiting;
};

} // namespace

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

bool dispatchMainSync(const std::function<void()>& fn, const std::atomic<bool>* abort)
{
    if (isMainThread()) {
        assert(!"dispatchMainSync called on the main thread");
        return false;   // it would wait for itself
    }
    const auto aborted = [abort] { return abort && abort->load(); };
    if (!QCoreApplication::instance() || aborted()) return false;

    // fn is only touched while this call waits: an abandoned step returns before using it.
    auto handshake = std::make_shared<Handshake>();
    dispatchMain([handshake, &fn] {
        {
            std::lock_guard<std::mutex> lock(handshake->mutex);
            if (handshake->state == StepState::Abandoned) return;
            handshake->state = StepState::Running;
        }
        fn();
        std::lock_guard<std::mutex> lock(handshake->mutex);
        handshake->state = StepState::Done;
        handshake->changed.notify_all();
    });

    std::unique_lock<std::mutex> lock(handshake->mutex);
    for (;;) {
        if (handshake->state == StepState::Done) return true;
        if (handshake->state == StepState::Waiting && aborted()) {
            handshake->state = StepState::Abandoned;
            return false;
        }
        // Slices, so that a flag set meanwhile is seen.
        handshake->changed.wait_for(lock, std::chrono::milliseconds(20));
    }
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
